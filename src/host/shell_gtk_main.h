#pragma once
// Work handed to the GTK main thread: in the order posted, from any thread.
#include <functional>

namespace plenko {

// Remembers the calling thread as the GTK main thread.
void markMainThread();
bool onMainThread();

// Queues work for the main thread; everything posted runs in the order it was posted.
void postToMain(std::function<void()> work);

// Whether the event loop has ended: work posted from now on never runs.
bool mainLoopEnded();
void setMainLoopEnded();

}  // namespace plenko
