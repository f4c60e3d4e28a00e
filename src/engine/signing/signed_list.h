#pragma once
// The signed form of `files.xml`. After the list as every launcher reads it come two lines, each an XML
// comment, which a launcher that knows nothing of signatures passes over:
//
//   <!-- release N -->                      or  <!-- release N expires T -->
//   <!-- signature ed25519 SIGNATURE -->
//
// N is the release number (decimal, 1 or more, no leading zero), T the expiry in seconds since 1970 UTC
// (decimal), SIGNATURE the 64-byte Ed25519 signature in base64 (88 characters). Both lines end with one
// LF, the signature line is the file's last, and the signature covers every byte before that line, the
// release line included. docs/release-signing.md gives the same form for other publishers.
//
// A launcher with a publisher key takes a list only when the signature verifies, the release is not
// older than the newest this folder has taken (nor the same number with other bytes, which a replayed
// list would need), and it has not expired. Everything here works on the raw bytes, before any XML
// parser sees them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/signing/publisher_key.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

struct ReleaseLine {
    std::uint64_t release = 0;
    std::optional<std::int64_t> expires;  // seconds since 1970 UTC
};

struct SignedListParts {
    std::string_view signedBytes;  // everything before the signature line
    ReleaseLine release;
    Ed25519Signature signature{};
};

// The two lines as a publisher writes them.
std::string ReleaseLineText(const ReleaseLine& line);
std::string SignatureLineText(const Ed25519Signature& signature);

// The parts of a list in the signed form; nothing when it does not end in that form.
std::optional<SignedListParts> SplitSignedList(std::string_view list);
// The release line of a list, signed or not (a publisher numbers its unsigned lists too, so that signing
// later goes on from the number players have seen).
std::optional<ReleaseLine> FindReleaseLine(std::string_view list);

// What a folder has taken: the newest release and the digest of its signed bytes. Release 0: none yet.
struct ReleaseState {
    std::uint64_t release = 0;
    Sha256Digest signedDigest{};
    bool operator==(const ReleaseState&) const = default;
};

enum class ListRefusal {
    None,
    Unsigned,       // not in the signed form
    BadSignature,   // the signature is not the key's over these bytes
    OlderRelease,   // a lower release number than the folder has taken
    ReleaseReused,  // the folder's release number with other bytes
    Expired,
};

struct SignedListVerdict {
    ListRefusal refusal = ListRefusal::None;
    ReleaseState taken;  // what the folder records once the list is used (when not refused)
};

// The one decision on a list fetched with a key set; `now` in seconds since 1970 UTC.
SignedListVerdict CheckSignedList(std::string_view list, const PublisherKey& key, std::int64_t now,
                                  const ReleaseState& stored);

}  // namespace brightmoor::engine
