#pragma once
// The MD5 digest of bytes handed over piece by piece, as they are written.

#include <cstddef>

#include "engine/update_list/file_entry.h"

struct evp_md_ctx_st;

namespace brightmoor::engine {

class Md5Context {
  public:
    Md5Context();
    ~Md5Context();
    Md5Context(const Md5Context&) = delete;
    Md5Context& operator=(const Md5Context&) = delete;

    void Init();
    void Update(const void* data, std::size_t size);
    Md5Digest Final();

  private:
    evp_md_ctx_st* context_;
};

}  // namespace brightmoor::engine
