/*
 * Implements the thread executors and parallel_for. ThreadExecutor hands out units through a
 * counter guarded by one mutex. Workers compute outside the lock and store results in a ring of
 * slots. The calling thread waits for the slots in unit order and delivers them, so results arrive
 * in order whatever the order of completion. Both thread pools join every thread they started
 * before returning or throwing.
 */
#include "executor.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How often a waiting writer asks whether to stop.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

WorkersUnavailable unavailable(int workers, const std::system_error& e) {
  return WorkersUnavailable("cannot start " + std::to_string(workers) + " worker threads: " + e.code().message());
}

template <class Result>
class ThreadExecutor final : public BasicExecutor<Result> {
 public:
  using typename BasicExecutor<Result>::Compute;
  using typename BasicExecutor<Result>::Deliver;
  using typename BasicExecutor<Result>::StopRequested;
  explicit ThreadExecutor(int workers) : workers_(std::max(1, workers)) {}
  int workers() const override { return workers_; }

  bool run(size_t first, size_t count, const Compute& compute, const Deliver& deliver,
           const StopRequested& stop) override {
    // One worker computes on the calling thread with no slots, and a throw from compute or deliver
    // propagates directly.
    if (workers_ == 1) {
      for (size_t u = first; u < count; ++u) {
        if (stop && stop()) return false;
        deliver(u, compute(u, 0));
      }
      return true;
    }
    // A ring of result slots: unit u lives in slot u % window until it is
    // delivered; no worker takes a unit window or more beyond the next one to
    // deliver.
    const size_t window = std::max<size_t>(64, 16 * static_cast<size_t>(workers_));
    struct Slot {
      Result value;
      std::exception_ptr error;
      bool ready = false;
    };
    std::vector<Slot> slots(window);
    std::mutex mu;
    std::condition_variable work_cv, done_cv;
    size_t next = first, delivered = first;
    bool halt = false;

    auto worker = [&](int w) {
      while (true) {
        size_t u;
        {
          std::unique_lock lock(mu);
          work_cv.wait(lock, [&] { return halt || next >= count || next < delivered + window; });
          if (halt || next >= count) return;
          u = next++;
        }
        // The result is built outside the lock and copied into its slot under it, so compute calls
        // run concurrently.
        Slot result;
        try {
          result.value = compute(u, w);
        } catch (...) {
          result.error = std::current_exception();
        }
        {
          std::lock_guard lock(mu);
          Slot& s = slots[u % window];
          s.value = result.value;
          s.error = result.error;
          s.ready = true;
        }
        done_cv.notify_one();
      }
    };
    std::vector<std::thread> threads;
    try {
      // If a thread cannot start, the started ones are halted and joined before WorkersUnavailable
      // is thrown, since destroying a joinable std::thread terminates the program.
      for (int w = 0; w < workers_; ++w) threads.emplace_back(worker, w);
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(mu);
        halt = true;
      }
      work_cv.notify_all();
      for (std::thread& t : threads) t.join();
      throw unavailable(workers_, e);
    }

    std::exception_ptr failure;
    bool stopped = false;
    for (size_t u = first; u < count && !failure && !stopped; ++u) {
      Slot s;
      std::unique_lock lock(mu);
      while (!slots[u % window].ready) {
        // The wait times out every 100 ms so that stop is asked while a slow unit runs. The lock
        // is released around stop().
        if (done_cv.wait_for(lock, kStopPoll) == std::cv_status::timeout && stop) {
          lock.unlock();
          stopped = stop();
          lock.lock();
          if (stopped) break;
        }
      }
      if (stopped) break;
      s = slots[u % window];
      slots[u % window].ready = false;
      // Advancing delivered frees a slot, so the workers held back by the window are woken.
      delivered = u + 1;
      lock.unlock();
      work_cv.notify_all();
      // A failing unit ends delivery there, after every lower unit has been delivered. Workers
      // finish their current unit before they see halt.
      if (s.error) {
        failure = s.error;
        break;
      }
      try {
        deliver(u, s.value);
      } catch (...) {
        failure = std::current_exception();
        break;
      }
      if (stop && stop()) stopped = true;
    }
    {
      std::lock_guard lock(mu);
      halt = true;
    }
    work_cv.notify_all();
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
    return !stopped;
  }

 private:
  int workers_;
};

}  // namespace

std::unique_ptr<Executor> make_thread_executor(int workers) {
  return std::make_unique<ThreadExecutor<PointEnergy>>(workers);
}

std::unique_ptr<TextExecutor> make_thread_text_executor(int workers) {
  return std::make_unique<ThreadExecutor<std::string>>(workers);
}

int available_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may return 0, hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

void parallel_for(size_t n, int workers, const std::function<void(size_t, int)>& f) {
  // With n = 3 and 8 workers, 3 threads start. With n = 0, body runs once on the calling thread
  // and finds nothing to do.
  const int w = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(1, workers)), std::max<size_t>(n, 1)));
  std::atomic<size_t> next{0};
  std::mutex mu;
  size_t failed_at = n;
  std::exception_ptr failure;
  auto body = [&](int worker) {
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      try {
        f(i, worker);
      } catch (...) {
        std::lock_guard lock(mu);
        // A failure does not stop the other items: every index is still tried, and only the lowest
        // failing index's exception is kept.
        if (i < failed_at) {
          failed_at = i;
          failure = std::current_exception();
        }
      }
    }
  };
  if (w == 1) {
    body(0);
  } else {
    std::vector<std::thread> threads;
    try {
      for (int k = 0; k < w; ++k) threads.emplace_back(body, k);
    } catch (const std::system_error& e) {
      // Setting the counter to n makes each started thread's next fetch end its loop.
      next = n;  // the started ones stop after their current item
      for (std::thread& t : threads) t.join();
      throw unavailable(w, e);
    }
    for (std::thread& t : threads) t.join();
  }
  if (failure) std::rethrow_exception(failure);
}
