/*
 * A failed check formats the expression, source file and line, hands that text to the current
 * presenter and aborts. The presenter is held in an atomic function pointer, so it can be set and
 * read from any thread.
 */
#include "engine/transfer/internal_check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace brightmoor::engine {
namespace {

void WriteToStderr(const std::string& text, const std::string& caption, platform::MessageIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

std::atomic<InternalCheckPresenter> checkPresenter{WriteToStderr};

}  // namespace

void SetInternalCheckPresenter(InternalCheckPresenter presenter) {
    // A null presenter brings back the stderr output.
    checkPresenter.store(presenter ? presenter : WriteToStderr);
}

void FailInternalCheck(const char* expression, const char* source, int line) {
    checkPresenter.load()(std::string("Assertion failed: ") + expression + " (" + source + ", line " +
                              std::to_string(line) + ")",
                          "Error", platform::MessageIcon::Error);
    std::abort();
}

}  // namespace brightmoor::engine
