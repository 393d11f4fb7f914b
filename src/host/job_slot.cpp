#include "host/job_slot.h"

#include <system_error>

namespace plenko {

JobSlot::~JobSlot() { close(); }

Result<void> JobSlot::start(const std::function<Result<Job>()>& prepare) {
  std::unique_lock lock(mu_);
  // A report that starts the next job on its own thread cannot wait for itself.
  if (state_ == State::Reporting && thread_.get_id() == std::this_thread::get_id()) return fail("已有任务正在运行");
  reported_.wait(lock, [this] { return state_ != State::Reporting; });
  if (state_ == State::Running) return fail("已有任务正在运行");

  auto job = prepare();
  if (!job) return fail(job.error());
  cancel_.store(false);
  // The previous job's thread set the slot free under this lock: it has nothing left to do but
  // return, so the join is short.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread(&JobSlot::runOnThread, this, std::move(*job));
  } catch (const std::system_error& e) {
    return fail("启动生成任务失败: %v", e.what());
  }
  state_ = State::Running;
  return {};
}

void JobSlot::runOnThread(Job job) {
  Result<void> outcome = job.run(&cancel_);
  {
    std::lock_guard lock(mu_);
    state_ = State::Reporting;
  }
  job.report(outcome);
  {
    std::lock_guard lock(mu_);
    state_ = State::Idle;
  }
  reported_.notify_all();
}

bool JobSlot::running() const {
  std::lock_guard lock(mu_);
  return state_ != State::Idle;
}

void JobSlot::cancel() { cancel_.store(true); }

void JobSlot::close() {
  std::thread last;
  {
    std::lock_guard lock(mu_);
    cancel_.store(true);
    last = std::move(thread_);
  }
  if (last.joinable()) last.join();
}

}  // namespace plenko
