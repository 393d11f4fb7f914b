/*
 * Carries work from any thread onto the GLib main loop: postToMain queues it under a mutex and
 * schedules at most one idle drain, which runs each batch in posting order.
 */
#include "host/shell_gtk_main.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace plenko {
namespace {

std::thread::id mainThread;
std::atomic<bool> loopEnded{false};

std::mutex queueMu;
std::deque<std::function<void()>> queue;
bool drainScheduled = false;

// Runs everything queued so far; work posted meanwhile schedules the next round.
gboolean drain(gpointer) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queueMu);
    // Swapping under the lock lets the batch run unlocked, so work may post more without deadlock,
    // and clearing the flag makes such posts schedule a fresh drain.
    batch.swap(queue);
    drainScheduled = false;
  }
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

}  // namespace

void markMainThread() { mainThread = std::this_thread::get_id(); }
bool onMainThread() { return std::this_thread::get_id() == mainThread; }

void postToMain(std::function<void()> work) {
  std::lock_guard lock(queueMu);
  queue.push_back(std::move(work));
  if (!drainScheduled) {
    drainScheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

bool mainLoopEnded() { return loopEnded.load(); }
void setMainLoopEnded() { loopEnded.store(true); }

}  // namespace plenko
