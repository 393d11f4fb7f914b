#pragma once
// Work handed to the GTK main thread: in the order posted, from any thread.
#include <functional>

namespace plenko {

// Remembers the calling thread as the GTK main thread, whose event loop is about to run: work
// may be posted again.
void markMainThread();
bool onMainThread();

// Queues work for the main thread; everything posted runs in the order it was posted. The work
// owns what it carries (it may be move-only). Once the event loop has ended the work is refused:
// false, and it is destroyed without running.
bool postToMain(std::move_only_function<void()> work);

// Whether work is queued and has not run yet.
bool mainWorkQueued();

// Ends the queue: the work still queued is destroyed without running, later work is refused.
// The check and the post are one step, so a caller never waits on work that cannot run.
void setMainLoopEnded();

}  // namespace plenko
