/*
 * Provides the single-process cluster and a timing wrapper for the thread executor. SingleProcess
 * runs each collective call directly. Its executors are TimedExecutors that write each run's unit
 * count and wall time into its report_, which report() returns.
 */
#include "cluster.hpp"

#include <chrono>
#include <cstdlib>

namespace {

// The thread executor, timed for the report.
class TimedExecutor final : public Executor {
 public:
  TimedExecutor(std::unique_ptr<Executor> inner, WorkReport& report) : inner_(std::move(inner)), report_(report) {}
  int workers() const override { return inner_->workers(); }
  bool run(size_t first, size_t count, const Compute& compute, const Deliver& deliver,
           const StopRequested& stop) override {
    const auto start = std::chrono::steady_clock::now();
    // The report is reset at each run, with one rank entry. Finish records the wall time in its
    // destructor, so the wall time is set even when the inner run throws.
    report_ = WorkReport{};
    report_.ranks.resize(1);
    struct Finish {
      WorkReport& r;
      std::chrono::steady_clock::time_point start;
      ~Finish() { r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
    } finish{report_, start};
    return inner_->run(
        first, count, compute,
        [&](size_t u, const PointEnergy& e) {
          deliver(u, e);
          // Only units whose deliver returned are counted.
          ++report_.ranks[0].units;
        },
        stop);
  }

 private:
  std::unique_ptr<Executor> inner_;
  WorkReport& report_;
};

class SingleProcess final : public Cluster {
 public:
  int rank() const override { return 0; }
  int size() const override { return 1; }
  void together(const std::function<void()>& part) override { part(); }
  // With a single process, a failure inside together() already reaches every process, so it always
  // counts as agreed.
  bool failure_agreed() const override { return true; }
  std::string share(const std::string& text) override { return text; }
  std::vector<std::string> map(size_t n, int threads, const std::function<std::string(size_t)>& f) override {
    std::vector<std::string> out(n);
    parallel_for(n, threads, [&](size_t i, int) { out[i] = f(i); });
    return out;
  }
  // The executor holds a reference to report_, so it must not outlive this cluster.
  std::unique_ptr<Executor> executor(int threads) override {
    return make_timed_thread_executor(threads, report_);
  }
  std::unique_ptr<TextExecutor> text_executor(int threads) override { return make_thread_text_executor(threads); }
  WorkReport report() const override { return report_; }
  // std::_Exit ends the process without running destructors or atexit handlers.
  [[noreturn]] void abort(int status) override { std::_Exit(status); }

 private:
  WorkReport report_;
};

}  // namespace

std::unique_ptr<Executor> make_timed_thread_executor(int threads, WorkReport& report) {
  return std::make_unique<TimedExecutor>(make_thread_executor(threads), report);
}

std::unique_ptr<Cluster> make_single_process(Cluster::StatusOf) { return std::make_unique<SingleProcess>(); }

bool started_by_mpi_launcher() {
  // Open MPI's mpirun; PMIx (Open MPI, srun --mpi=pmix); PMI-1/2 (MPICH's
  // hydra, srun --mpi=pmi2).
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
    if (std::getenv(name)) return true;
  return false;
}
