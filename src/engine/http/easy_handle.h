#pragma once
// The libcurl easy handle a run keeps for its transfers: created when the run starts, reset between the
// list transfer and the file transfers, freed when the run ends (or earlier, when the run hands over to a
// new launcher image).

#include <curl/curl.h>

namespace brightmoor::engine {

class EasyHandle {
  public:
    EasyHandle() = default;
    ~EasyHandle() { Free(); }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    // False when libcurl cannot give a handle (out of memory).
    bool Create() {
        Free();
        handle_ = curl_easy_init();
        return handle_ != nullptr;
    }
    // Every option back to libcurl's default; connections stay cached.
    void Reset() {
        if (handle_)
            curl_easy_reset(handle_);
    }
    void Free() {
        if (handle_)
            curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
    CURL* Get() const { return handle_; }

  private:
    CURL* handle_ = nullptr;
};

}  // namespace brightmoor::engine
