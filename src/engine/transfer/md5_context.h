#pragma once
// The MD5 digest of bytes handed over piece by piece, as they are written.

#include "engine/transfer/evp_digest_context.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

class Md5Context : public TypedDigestContext<Md5Digest> {
  public:
    Md5Context();
};

}  // namespace brightmoor::engine
