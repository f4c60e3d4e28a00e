/*
 * Writes and reads the two comment lines that close a signed update list, and decides whether a
 * fetched list is taken. SplitSignedList takes the signature line off the end and decodes it. It
 * then reads the release line as the last line of the remaining bytes, which are what the
 * signature covers. FindReleaseLine falls back to the release line alone for an unsigned list.
 * CheckSignedList checks the form, then the signature, then the release against the folder's
 * stored state, then the expiry, and returns the state to record only when nothing refuses.
 */
#include "engine/signing/signed_list.h"

#include <algorithm>
#include <charconv>

#include "engine/transfer/sha256_context.h"

namespace brightmoor::engine {
namespace {

constexpr std::string_view kReleasePrefix = "<!-- release ";
constexpr std::string_view kExpiresWord = " expires ";
constexpr std::string_view kSignaturePrefix = "<!-- signature ed25519 ";
constexpr std::string_view kCommentEnd = " -->\n";

// Decimal digits only, no sign, no leading zero unless the number is 0, and in range.
template <typename Number>
std::optional<Number> ReadDecimal(std::string_view text) {
    // Each number has one spelling: "007" is refused and "0" accepted. A value too large for
    // Number makes from_chars report an error below.
    if (text.empty() || (text.size() > 1 && text.front() == '0') ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The last line of `text` when it is "<prefix>...<comment end>": the part between; else nothing.
std::optional<std::string_view> LastCommentLine(std::string_view text, std::string_view prefix,
                                                std::size_t& lineStart) {
    if (!text.ends_with(kCommentEnd))
        return std::nullopt;
    // The final LF is left out of the search, so rfind finds the end of the line before the last
    // one. With no earlier LF, the whole text is the last line.
    const std::size_t previousEnd = text.substr(0, text.size() - 1).rfind('\n');
    lineStart = previousEnd == std::string_view::npos ? 0 : previousEnd + 1;
    const std::string_view line = text.substr(lineStart);
    // The size check stops the prefix and the end from sharing characters. For example, "<!--
    // release -->\n" is 17 characters, fewer than 13 + 5, and is refused.
    if (!line.starts_with(prefix) || line.size() < prefix.size() + kCommentEnd.size())
        return std::nullopt;
    return line.substr(prefix.size(), line.size() - prefix.size() - kCommentEnd.size());
}

std::optional<ReleaseLine> ReadReleaseLine(std::string_view content) {
    ReleaseLine line;
    const std::size_t expires = content.find(kExpiresWord);
    // Without " expires ", find gives npos and the whole content is read as the release number.
    // Release 0 is refused because 0 marks a folder that has taken none.
    const auto release = ReadDecimal<std::uint64_t>(content.substr(0, expires));
    if (!release || *release == 0)
        return std::nullopt;
    line.release = *release;
    if (expires != std::string_view::npos) {
        line.expires = ReadDecimal<std::int64_t>(content.substr(expires + kExpiresWord.size()));
        if (!line.expires)
            return std::nullopt;
    }
    return line;
}

}  // namespace

std::string ReleaseLineText(const ReleaseLine& line) {
    std::string text = std::string(kReleasePrefix) + std::to_string(line.release);
    if (line.expires)
        text += std::string(kExpiresWord) + std::to_string(*line.expires);
    return text + std::string(kCommentEnd);
}

std::string SignatureLineText(const Ed25519Signature& signature) {
    return std::string(kSignaturePrefix) + Base64Encode(signature) + std::string(kCommentEnd);
}

std::optional<SignedListParts> SplitSignedList(std::string_view list) {
    std::size_t signatureLine = 0;
    const auto signatureText = LastCommentLine(list, kSignaturePrefix, signatureLine);
    if (!signatureText)
        return std::nullopt;
    const auto signature = Base64Decode(*signatureText);
    if (!signature || signature->size() != kEd25519SignatureBytes)
        return std::nullopt;

    SignedListParts parts;
    // These are views into the caller's list, so the parts are valid only while that list lives.
    parts.signedBytes = list.substr(0, signatureLine);
    std::copy(signature->begin(), signature->end(), parts.signature.begin());
    std::size_t releaseLine = 0;
    // The release line is sought within the signed bytes, so it must sit directly above the
    // signature line, and the signature covers it.
    const auto releaseText = LastCommentLine(parts.signedBytes, kReleasePrefix, releaseLine);
    if (!releaseText)
        return std::nullopt;
    const auto release = ReadReleaseLine(*releaseText);
    if (!release)
        return std::nullopt;
    parts.release = *release;
    return parts;
}

std::optional<ReleaseLine> FindReleaseLine(std::string_view list) {
    if (const auto parts = SplitSignedList(list))
        return parts->release;
    std::size_t lineStart = 0;
    const auto text = LastCommentLine(list, kReleasePrefix, lineStart);
    return text ? ReadReleaseLine(*text) : std::nullopt;
}

SignedListVerdict CheckSignedList(std::string_view list, const PublisherKey& key, std::int64_t now,
                                  const ReleaseState& stored) {
    const auto parts = SplitSignedList(list);
    if (!parts)
        return {ListRefusal::Unsigned, {}};
    if (!key.Verifies(parts->signedBytes, parts->signature))
        return {ListRefusal::BadSignature, {}};
    // The digest lets a later list with the same number be told apart from the one already taken.
    const ReleaseState taken{parts->release.release, Sha256Of(parts->signedBytes)};
    if (taken.release < stored.release)
        return {ListRefusal::OlderRelease, {}};
    // The same number with the same digest passes, so taking the stored list again is allowed.
    if (taken.release == stored.release && taken.signedDigest != stored.signedDigest)
        return {ListRefusal::ReleaseReused, {}};
    // A time equal to the expiry already counts as expired.
    if (parts->release.expires && now >= *parts->release.expires)
        return {ListRefusal::Expired, {}};
    return {ListRefusal::None, taken};
}

}  // namespace brightmoor::engine
