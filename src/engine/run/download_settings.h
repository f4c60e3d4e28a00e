#pragma once
// What the window hands to a new update worker. The worker keeps its own copy of the record; the controls
// and the message texts stay the window's and outlive the worker.

#include <string>
#include <vector>

#include "engine/run/controls.h"

namespace brightmoor::engine {

struct DownloadSettings {
    std::string serverUrl;   // base address of the update server, ends with "/"
    std::string gamePath;    // game executable relative to the launcher's folder, "\" separators
    bool fullCheck = false;  // compare every file by digest instead of by time stamp
    // The publisher's Ed25519 public key in base64. Set, the run takes only lists its publisher signed
    // and files whose content the list names by SHA-256 and length; empty, lists are taken unsigned.
    std::string publicKey;

    Label* statusLabel = nullptr;
    Label* transferLabel = nullptr;
    Label* speedLabel = nullptr;
    ProgressBar* fileBar = nullptr;
    ProgressBar* totalBar = nullptr;
    Button* startButton = nullptr;
    Button* checkButton = nullptr;
    // Message texts of the current language, UTF-8; entry n is message n.
    const std::vector<std::string>* texts = nullptr;
};

// Without a server address ending in "/" no run can work at all; the front end refuses to start one
// and shows kServerAddressText instead.
inline bool ServerAddressUsable(const std::string& serverUrl) {
    return !serverUrl.empty() && serverUrl.back() == '/';
}
inline constexpr const char* kServerAddressText =
    "Address is not ending with \"/\"! (Did you use Quillmark?)";

}  // namespace brightmoor::engine
