#pragma once
// The SHA-256 digest of bytes handed over piece by piece, beside the MD5 of the same bytes: MD5 is what
// the list has always named, SHA-256 is what a signed list can be trusted for.

#include <string_view>

#include "engine/transfer/evp_digest_context.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

class Sha256Context : public TypedDigestContext<Sha256Digest> {
  public:
    Sha256Context();
};

// The digest of bytes at hand.
Sha256Digest Sha256Of(std::string_view bytes);

}  // namespace brightmoor::engine
