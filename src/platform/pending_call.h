#pragma once
// The blocking hand-over of one call to the window thread, shared by every WindowThread that has a real
// thread to serve it (a window's event loop, QueuedWindowThread). Neither can give up a blocking call once
// it is queued, so the hand-over is our own: the caller may stop waiting, and the call is then dropped,
// as long as the window thread has not begun to run it.

#include <functional>
#include <stop_token>

namespace brightmoor::platform {

// Hands the window thread a functor through `post` and waits as WindowThread::Synchronize says: true once
// `call` has run there; false when `stop` is requested before it began, or when `post` destroys the
// functor without running it (its event was discarded). A call already running refers to the caller's
// data, so it is waited for even after a stop request.
bool RunOnWindowThread(const std::function<void()>& call, std::stop_token stop,
                       const std::function<void(std::function<void()>)>& post);

}  // namespace brightmoor::platform
