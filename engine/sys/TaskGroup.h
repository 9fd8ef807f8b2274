#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tesmarin {

// Tasks on threads of their own that stand or fall together: the first task that throws
// stops the others (through the stop token each task is given), and its error is the one
// Wait throws; a cancel from outside stops them too. Leaving the scope stops and joins
// whatever still runs, so no thread outlives the run that started it.
class TaskGroup {
 public:
  // outer: the run's own stop token, whose request reaches every task.
  explicit TaskGroup(std::stop_token outer);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // Starts task on a thread of its own. An OperationCancelled out of it is no error.
  void Spawn(std::function<void(std::stop_token)> task);
  // The token every task gets: requested on the first error, on a cancel from outside,
  // and by Stop.
  std::stop_token Token() const { return stop_.get_token(); }
  void Stop() { stop_.request_stop(); }

  // Waits until every task has ended, calling tick on this thread every interval
  // meanwhile (progress from the run's thread). Then throws the first error, or
  // OperationCancelled when the run was cancelled.
  void Wait(std::chrono::milliseconds interval = std::chrono::milliseconds(50),
            const std::function<void()>& tick = {});

 private:
  std::stop_token outer_;
  std::stop_source stop_;
  std::stop_callback<std::function<void()>> relay_;
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
  std::exception_ptr firstError_;
  std::vector<std::jthread> threads_;  // last: joined first, while the rest still stands
};

}  // namespace tesmarin
