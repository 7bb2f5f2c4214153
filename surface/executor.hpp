// Executors: who computes the work units of a run, and how the results come
// back in order.
//
// A run is a numbered sequence of work units (unit u: nucleus u / points,
// point u % points).  An executor computes units first .. count-1 on its
// workers, in any order and on any worker, and hands each result to the
// caller's `deliver`, on the calling thread, in increasing order of unit:
// whatever the number of workers or the order of completion, one writer sees
// the same sequence.  Threads of one process here; MPI ranks or shards are
// other executors with the same contract.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <stdexcept>

#include "point.hpp"

template <class Result>
class BasicExecutor {
 public:
  // Computes unit u on worker w (0 <= w < workers()); called concurrently for
  // different workers, never twice at once for one worker.  May throw: the
  // run then stops and the exception of the lowest failing unit reaches the
  // caller of run(), after every unit below it has been delivered.
  using Compute = std::function<Result(size_t unit, int worker)>;
  // Receives the result of unit u, in increasing order of u, on the thread
  // that called run().  May throw (a write error): the run stops.
  using Deliver = std::function<void(size_t unit, const Result& result)>;
  // Asked between deliveries (and while waiting for one, several times a
  // second); true stops the run, which then returns false.
  using StopRequested = std::function<bool()>;

  virtual ~BasicExecutor() = default;
  virtual int workers() const = 0;
  // Returns true when every unit was delivered, false when `stop` ended it.
  virtual bool run(size_t first, size_t count, const Compute& compute, const Deliver& deliver,
                   const StopRequested& stop = nullptr) = 0;
};

// The units of a surface are points; those of other runs (a search, one
// nucleus a unit) yield their results as text.
using Executor = BasicExecutor<PointEnergy>;
using TextExecutor = BasicExecutor<std::string>;
// The most worker threads a run may ask for: more than any machine's cores,
// each costing a thread, a workspace and result slots.
inline constexpr int kMaxWorkers = 1024;

// A worker thread could not be started (the system's limit on threads or
// memory): the message says how many and why.
struct WorkersUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `workers` threads (at least 1; with 1 the units are computed on the
// calling thread).  When the system refuses a thread, run() stops the ones
// it started and throws WorkersUnavailable.  Workers run at most a bounded number of units ahead of
// the next one to deliver, so that memory stays bounded on any grid.
std::unique_ptr<Executor> make_thread_executor(int workers);
std::unique_ptr<TextExecutor> make_thread_text_executor(int workers);

// The cores this process may run on (its CPU affinity), at least 1.
int available_cores();

// Calls f(i, worker) for i = 0 .. n-1 on `workers` threads, in no set order;
// the first exception (lowest i) is rethrown after all have stopped (and
// WorkersUnavailable when a thread cannot be started).
void parallel_for(size_t n, int workers, const std::function<void(size_t i, int worker)>& f);
