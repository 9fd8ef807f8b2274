/*
 * Gathers the reasons to stop in one source, stop_: relay_ passes on the outer token's request,
 * and a task that fails makes its own. Ending threads lower running_ under mutex_ and wake Wait.
 * Wait joins them before it reports an error or a cancel.
 */
#include "engine/sys/TaskGroup.h"

#include "engine/api/OperationCancelled.h"

namespace tesmarin {

TaskGroup::TaskGroup(std::stop_token outer)
    : outer_(outer),
      relay_(std::move(outer), std::function<void()>([this] { stop_.request_stop(); })) {}

TaskGroup::~TaskGroup() {
  // Must come before the join: clearing signals only each jthread's own token, which the tasks are
  // not given.
  stop_.request_stop();
  threads_.clear();  // joins
}

void TaskGroup::Spawn(std::function<void(std::stop_token)> task) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  // A thread that cannot be started never ends either: it is not counted.
  struct Uncount {
    TaskGroup& group;
    bool started = false;
    ~Uncount() {
      if (started) return;
      std::lock_guard lock(group.mutex_);
      --group.running_;
    }
  } uncount{*this};
  threads_.emplace_back([this, task = std::move(task)] {
    try {
      task(stop_.get_token());
    } catch (const OperationCancelled&) {
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!firstError_) firstError_ = std::current_exception();
      stop_.request_stop();
    }
    std::lock_guard lock(mutex_);
    --running_;
    ended_.notify_all();
  });
  uncount.started = true;
}

void TaskGroup::Wait(std::chrono::milliseconds interval, const std::function<void()>& tick) {
  {
    std::unique_lock lock(mutex_);
    while (running_ > 0) {
      ended_.wait_for(lock, interval);
      if (tick) {
        lock.unlock();
        tick();
        lock.lock();
      }
    }
  }
  // After this join no thread can still write firstError_, so it is read without the lock.
  threads_.clear();
  if (firstError_) std::rethrow_exception(firstError_);
  OperationCancelled::ThrowIfRequested(outer_);
}

}  // namespace tesmarin
