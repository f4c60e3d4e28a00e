#pragma once
// The SHA-256 digest of bytes handed over piece by piece, beside the MD5 of the same bytes: MD5 is what
// the list has always named, SHA-256 is what a signed list can be trusted for.

#include <cstddef>
#include <string_view>

#include "engine/update_list/file_entry.h"

struct evp_md_ctx_st;

namespace brightmoor::engine {

class Sha256Context {
  public:
    Sha256Context();
    ~Sha256Context();
    Sha256Context(const Sha256Context&) = delete;
    Sha256Context& operator=(const Sha256Context&) = delete;

    void Init();
    void Update(const void* data, std::size_t size);
    Sha256Digest Final();

  private:
    evp_md_ctx_st* context_;
};

// The digest of bytes at hand.
Sha256Digest Sha256Of(std::string_view bytes);

}  // namespace brightmoor::engine
