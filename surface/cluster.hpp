// The processes of a run: one process with its threads, or the ranks of an
// MPI job (mpirun, srun).  The run's code is the same on every process; the
// cluster says which process does what, carries the results of the work to
// rank 0, which alone writes, and makes every process end the same way.
//
// Collective calls: together(), share(), map() and the executor's run() are
// called by every process, in the same order.  A failure on any process
// never leaves another one waiting: inside together() it becomes a failure
// of every process (the lowest failing rank rethrows its exception, to be
// reported once; the others throw PeerFailed with its exit status), and a
// failure outside it ends the job through abort().
//
// With MPI, rank 0 hands out the work units in blocks on request (dynamic
// load balancing: a fast rank asks more often), computes units itself one
// at a time between requests, receives the results, and delivers them in
// unit order.  Blocks shrink as the work runs out (a share of what is left,
// at most 16 units), and every other rank keeps a second block on request
// while it computes one, so that it never waits for rank 0.  Rank 0 hands
// out no unit more than a window of units beyond the next one to deliver, so
// that what it buffers stays bounded.  A unit that fails is reported by the
// rank that computed it; rank 0 delivers every unit below the lowest failing
// one, stops the others and throws.  A failure to deliver (a write error)
// stops every rank at once.  Waiting processes poll and sleep rather than
// spin, so that oversubscribed ranks leave the cores to those that compute.
//
// The results cross between processes as bytes (PointEnergy is copied as
// it lies in memory): the ranks must run the same program on machines of
// one architecture, as the bytes of the table require anyway.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "executor.hpp"

// Another process failed and reported it; this one ends with its status.
struct PeerFailed : std::exception {
  explicit PeerFailed(int s) : status(s) {}
  const char* what() const noexcept override { return "another process failed"; }
  int status;
};

// How the last run of an executor shared its work, on rank 0.  Processor
// seconds (of the thread: what a part of the work cost, whatever else the
// machine runs) but for `wall` and `waited`.
struct WorkReport {
  struct Share {
    size_t units = 0;      // units computed
    double compute = 0.0;  // processor seconds computing them (MPI only)
    double waited = 0.0;   // wall-clock seconds with nothing to compute, waiting for work or results (MPI only)
  };
  double wall = 0.0;          // wall-clock seconds of the whole run
  std::vector<Share> ranks;   // by rank (one entry for a single process)
  double coordination = 0.0;  // rank 0: processor seconds handling messages and delivering
};

class Cluster {
 public:
  // The exit status that an exception ends the run with.
  using StatusOf = std::function<int(std::exception_ptr)>;

  virtual ~Cluster() = default;
  virtual int rank() const = 0;
  virtual int size() const = 0;
  bool root() const { return rank() == 0; }

  // Runs `part` on every process (collective).  When it throws on any
  // process, every process throws (see the top) and failure_agreed() turns
  // true.  `part` may make collective calls only where no process can have
  // thrown before them.
  virtual void together(const std::function<void()>& part) = 0;
  // Whether the failure now in flight was agreed by together(), so that
  // every process ends with it; otherwise the caller ends the job with
  // abort().
  virtual bool failure_agreed() const = 0;

  // Rank 0's `text` on every process (collective).
  virtual std::string share(const std::string& text) = 0;

  // f(i) for i = 0 .. n-1, spread over the processes (and over `threads`
  // threads in a single process); the results, in order, on every process
  // (collective).  When f throws, every process throws: rank 0 the
  // exception of the lowest failing i, the others PeerFailed; call it inside
  // together().
  virtual std::vector<std::string> map(size_t n, int threads, const std::function<std::string(size_t i)>& f) = 0;

  // The executor of the run's units: `threads` threads in a single process;
  // with several ranks one worker a rank, results delivered on rank 0 only
  // (run() on the other ranks computes their share and returns true without
  // delivering; a failure reaches rank 0's caller only).
  virtual std::unique_ptr<Executor> executor(int threads) = 0;
  // The same for units whose results are text (a search's nuclei); not
  // timed for report().
  virtual std::unique_ptr<TextExecutor> text_executor(int threads) = 0;
  // How the last executor run shared its work (on rank 0).
  virtual WorkReport report() const = 0;

  // Ends every process of the job at once with `status`.
  [[noreturn]] virtual void abort(int status) = 0;
};

// The thread executor of `threads` threads, reporting its run to `report`
// (wall time and units delivered).
std::unique_ptr<Executor> make_timed_thread_executor(int threads, WorkReport& report);

// A single process: no messages, together() just runs its part.
std::unique_ptr<Cluster> make_single_process(Cluster::StatusOf status_of);

// Whether an MPI launcher (mpirun, mpiexec, srun with an MPI plugin) started
// this process: its environment names a rank.
bool started_by_mpi_launcher();

// The ranks of the MPI job that started this process (MPI_Init here,
// MPI_Finalize when the object goes).  Defined only in builds with MPI.
std::unique_ptr<Cluster> make_mpi_cluster(int& argc, char**& argv, Cluster::StatusOf status_of);
