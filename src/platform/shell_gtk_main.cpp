#include "platform/shell_gtk_main.h"

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace plenko {
namespace {

std::thread::id mainThread;

std::mutex queueMu;
std::deque<std::move_only_function<void()>> queue;  // all under queueMu
bool drainScheduled = false;
bool loopEnded = false;

// Runs everything queued so far; work posted meanwhile schedules the next round.
gboolean drain(gpointer) {
  std::deque<std::move_only_function<void()>> batch;
  {
    std::lock_guard lock(queueMu);
    batch.swap(queue);
    drainScheduled = false;
  }
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

}  // namespace

void markMainThread() {
  mainThread = std::this_thread::get_id();
  std::lock_guard lock(queueMu);
  loopEnded = false;
}

bool onMainThread() { return std::this_thread::get_id() == mainThread; }

bool postToMain(std::move_only_function<void()> work) {
  {
    std::lock_guard lock(queueMu);
    if (!loopEnded) {
      queue.push_back(std::move(work));
      if (!drainScheduled) {
        drainScheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
      }
      return true;
    }
  }
  work = nullptr;  // destroyed outside the lock: what it owns may post or lock in turn
  return false;
}

bool mainWorkQueued() {
  std::lock_guard lock(queueMu);
  return !queue.empty();
}

void setMainLoopEnded() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(queueMu);
    loopEnded = true;
    dropped.swap(queue);
    drainScheduled = false;  // a drain still scheduled finds nothing; a later loop schedules anew
  }
}

}  // namespace plenko
