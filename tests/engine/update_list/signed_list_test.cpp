// The decision on a list fetched with a publisher key, over the raw bytes, as one table; the key's own
// reading; and the list reader's "sha256" and "length".

#include "engine/signing/signed_list.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/transfer/sha256_context.h"
#include "engine/update_list/update_list.h"
#include "support/message_capture.h"
#include "support/test_signing.h"

namespace brightmoor::engine {
namespace {

// A one-entry list that already carries sha256 and length attributes; the cases sign it as is or,
// through otherBody, with "a.txt" swapped for "b.txt", which gives the same release number
// different bytes.
constexpr std::string_view kBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n"
    "<normal path=\"a.txt\" size=\"40\" hash=\"0123456789abcdef0123456789abcdef\" "
    "sha256=\""
    "0000000000000000000000000000000000000000000000000000000000000000"
    "\" length=\"5\" />\n"
    "</files>\n";
// The check time handed to CheckSignedList, so no case depends on the clock; an expiry equal to it
// already counts as expired, one second later does not.
constexpr std::int64_t kNow = 1'800'000'000;

TEST(SignedList, IsTakenOnlySignedByTheKeyAsNewAsTheFolderHasAndUnexpired) {
    const testing::TestKey publisher;
    const testing::TestKey stranger;
    const auto key = PublisherKey::Parse(publisher.PublicKeyBase64());
    ASSERT_TRUE(key);
    const std::string release7 = publisher.Sign(std::string(kBody), 7);
    // The signed part ends where the last "<!-- signature" begins, so the digest a folder stores
    // covers the body and the release line but not the signature line.
    const std::string signedPart7 = release7.substr(0, release7.rfind("<!-- signature"));
    // Stands for a folder that has already taken release 7 with exactly these bytes.
    const ReleaseState took7{7, Sha256Of(signedPart7)};
    const std::string otherBody = std::string(kBody).replace(kBody.find("a.txt"), 5, "b.txt");

    struct Case {
        const char* name;
        std::string list;
        ReleaseState stored;
        ListRefusal refusal;
    };
    // The refusal depends on what is wrong: a missing or malformed frame (no signature, no release
    // line, release 0, any byte after the signature, a carriage return before the final character)
    // gives Unsigned; a signature that fails for this key gives BadSignature, including a release
    // number edited after signing, which shows the release line is signed; a release below the
    // stored one gives OlderRelease, and the stored release with other bytes gives ReleaseReused.
    const Case cases[] = {
        {"first signed release", release7, {}, ListRefusal::None},
        {"the release the folder has, same bytes", release7, took7, ListRefusal::None},
        {"a newer release", publisher.Sign(otherBody, 8), took7, ListRefusal::None},
        {"expires a second from now", publisher.Sign(std::string(kBody), 7, kNow + 1), {}, ListRefusal::None},
        {"unsigned", std::string(kBody), {}, ListRefusal::Unsigned},
        {"release line without signature",
         std::string(kBody) + "<!-- release 7 -->\n",
         {},
         ListRefusal::Unsigned},
        {"signature without release line",
         std::string(kBody) + publisher.SignatureLine(kBody),
         {},
         ListRefusal::Unsigned},
        {"release 0", publisher.Sign(std::string(kBody), 0), {}, ListRefusal::Unsigned},
        {"a byte after the signature", release7 + " ", {}, ListRefusal::Unsigned},
        {"CR LF line ends",
         [&] {
             std::string crlf = release7;
             // Puts a carriage return in front of the last character of the signed list.
             crlf.insert(crlf.size() - 1, "\r");
             return crlf;
         }(),
         {},
         ListRefusal::Unsigned},
        {"signed by another key", stranger.Sign(std::string(kBody), 7), {}, ListRefusal::BadSignature},
        {"one body byte changed",
         [&] {
             std::string changed = release7;
             changed[changed.find("a.txt")] = 'b';
             return changed;
         }(),
         {},
         ListRefusal::BadSignature},
        {"release number raised after signing",
         [&] {
             std::string changed = release7;
             // "release 7" is 9 characters long, so only the number changes and every other byte
             // stays as signed.
             changed.replace(changed.find("release 7"), 9, "release 9");
             return changed;
         }(),
         {},
         ListRefusal::BadSignature},
        {"an older release replayed", release7, {8, {}}, ListRefusal::OlderRelease},
        {"the folder's release with other bytes", publisher.Sign(otherBody, 7), took7,
         ListRefusal::ReleaseReused},
        {"expired this second", publisher.Sign(std::string(kBody), 7, kNow), {}, ListRefusal::Expired},
        {"expired long ago", publisher.Sign(std::string(kBody), 7, 0), {}, ListRefusal::Expired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignedListVerdict verdict = CheckSignedList(c.list, *key, kNow, c.stored);
        EXPECT_EQ(verdict.refusal, c.refusal);
        // An accepted verdict also carries what the folder should store next: the release (7, or 8
        // for the newer list) and the SHA-256 of the signed part, computed the same way as took7.
        if (c.refusal == ListRefusal::None) {
            const std::string signedPart = c.list.substr(0, c.list.rfind("<!-- signature"));
            EXPECT_EQ(verdict.taken.signedDigest, Sha256Of(signedPart));
            EXPECT_GE(verdict.taken.release, 7u);
        }
    }
}

// ParseUpdateList reads the signed form as an ordinary list: the release and signature lines do
// not disturb it, the sha256 and length attributes are read, and no message box appears.
TEST(SignedList, TheSignedFormIsStillAListForAReaderThatKnowsNoSignatures) {
    const testing::TestKey publisher;
    testing::MessageCapture boxes;
    FileSet set;
    File self;
    ASSERT_TRUE(
        ParseUpdateList(publisher.Sign(std::string(kBody), 3, kNow), set, self, platform::ShowMessageBox));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.begin()->path, "a.txt");
    EXPECT_EQ(set.begin()->length, 5);
    EXPECT_TRUE(set.begin()->hasSha256);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Only the exact text PublicKeyBase64 prints parses: nothing shorter, no trailing blank or line
// feed, no characters outside base64, and no decoded length other than a key's; the 88-character
// case has the length of a signature's text.
TEST(PublisherKeyText, OnlyTheBase64OfAnEd25519KeyIsAKey) {
    const testing::TestKey publisher;
    const std::string good = publisher.PublicKeyBase64();
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"as keygen prints it", good, true},
        {"empty", "", false},
        {"one character short", good.substr(0, good.size() - 1), false},
        {"a blank at the end", good + " ", false},
        {"a line feed at the end", good + "\n", false},
        {"not base64", std::string(43, '!') + "=", false},
        {"33 bytes", good.substr(0, 43) + "AAAA", false},
        {"a signature's length", std::string(86, 'A') + "==", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = PublisherKey::Parse(c.text);
        EXPECT_EQ(key.has_value(), c.parses);
        if (key) {
            // A parsed key prints back the very text it was read from.
            EXPECT_EQ(key->Base64(), c.text);
        }
    }
}

// sha256 and length are optional on both self and normal entries; when absent, hasSha256 stays
// false and length stays -1. When present, sha256 must be exactly 64 hex digits and length a plain
// decimal number from 0 to INT64_MAX with no sign or blank, or an UpdateListError quotes the value
// after "Invalid sha256: " or "Invalid length: ".
TEST(ContentAttributes, Sha256AndLengthAreReadStrictlyWherePresent) {
    testing::MessageCapture boxes;
    const std::string sha256(64, 'A');
    struct Case {
        const char* name;
        std::string attributes;
        std::string error;  // empty: read
        bool hasSha256;
        std::int64_t length;
    };
    const Case cases[] = {
        {"neither", "", "", false, -1},
        {"both", " sha256=\"" + sha256 + "\" length=\"0\"", "", true, 0},
        {"largest length", " length=\"9223372036854775807\"", "", false, INT64_MAX},
        {"63 digits", " sha256=\"" + sha256.substr(1) + "\"", "Invalid sha256: " + sha256.substr(1), false,
         -1},
        {"not hexadecimal", " sha256=\"" + sha256.substr(1) + "g\"",
         "Invalid sha256: " + sha256.substr(1) + "g", false, -1},
        {"negative length", " length=\"-1\"", "Invalid length: -1", false, -1},
        {"length past 64 bits", " length=\"9223372036854775808\"", "Invalid length: 9223372036854775808",
         false, -1},
        {"empty length", " length=\"\"", "Invalid length: ", false, -1},
        {"length with a blank", " length=\" 5\"", "Invalid length:  5", false, -1},
    };
    for (const Case& c : cases) {
        // Each case runs once on a self element and once on a normal element, so both must read
        // the attributes by the same rules.
        for (const char* element : {"self", "normal"}) {
            SCOPED_TRACE(std::string(c.name) + " in " + element);
            const std::string list = std::string("<files><") + element +
                                     " path=\"a\" hash=\"0123456789abcdef0123456789abcdef\"" + c.attributes +
                                     " /></files>";
            FileSet set;
            File self;
            if (!c.error.empty()) {
                try {
                    ParseUpdateList(list, set, self, platform::ShowMessageBox);
                    ADD_FAILURE() << "read";
                } catch (const UpdateListError& error) {
                    EXPECT_EQ(error.what(), c.error);
                }
                // A case meant to fail ends here; the checks below apply only to lists that were
                // read.
                continue;
            }
            ASSERT_TRUE(ParseUpdateList(list, set, self, platform::ShowMessageBox));
            // A self element fills `self`; a normal one becomes the single member of the set.
            const File& entry = std::string(element) == "self" ? self : *set.begin();
            EXPECT_EQ(entry.hasSha256, c.hasSha256);
            EXPECT_EQ(entry.length, c.length);
            if (c.hasSha256) {
                // Digits given in upper case come back from DigestToHex in lower case.
                EXPECT_EQ(DigestToHex(entry.sha256), std::string(64, 'a'));
            }
        }
    }
}

}  // namespace
}  // namespace brightmoor::engine
