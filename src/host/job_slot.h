#pragma once
// The generation job slot: at most one job, on a thread of its own. Claiming the slot, starting
// the thread, reporting the job's end and freeing the slot all happen under the slot's one lock.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "core/error.h"

namespace plenko {

class JobSlot {
 public:
  // What a started job does on its thread: `run` does the work and heeds the cancel flag;
  // `report` tells the outcome (once) while the slot is still held.
  struct Job {
    std::function<Result<void>(const std::atomic<bool>* cancel)> run;
    std::function<void(const Result<void>& outcome)> report;
  };

  JobSlot() = default;
  // Same as close().
  ~JobSlot();
  JobSlot(const JobSlot&) = delete;
  JobSlot& operator=(const JobSlot&) = delete;

  // Claims the slot, asks `prepare` for the job and starts it on a new thread, with the cancel
  // flag cleared. Refuses "已有任务正在运行" while a job runs. A job whose report is going out
  // is waited for instead, so a start made in answer to that report finds the slot free; no
  // event of the new job can come before the old job's report has gone out. `prepare` runs
  // with the slot claimed: its error leaves the slot free and is answered unchanged.
  Result<void> start(const std::function<Result<Job>()>& prepare);

  // Whether a job holds the slot: from its start until its report has gone out.
  bool running() const;

  // Asks the running job to stop. With no job running, the flag waits for the next start,
  // which clears it.
  void cancel();

  // Cancels a running job and waits for its thread. Call it once no more starts can come.
  void close();

 private:
  enum class State { Idle, Running, Reporting };
  void runOnThread(Job job);

  mutable std::mutex mu_;
  std::condition_variable reported_;
  State state_ = State::Idle;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
};

}  // namespace plenko
