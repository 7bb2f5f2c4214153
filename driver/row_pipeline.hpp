// The rows of the deformation scan after their fits: handed in one by one (in order,
// by the thread that runs the fit chain), computed on worker threads, each with a
// ModelContext of its own, and written strictly in order, each as soon as all rows
// before it are written.
//
// Guarantees:
// - Write is called once per row, for rows 0, 1, 2, ... in this order, one call at a
//   time (under the pipeline's lock), whatever thread computed the rows.
// - wait_written(k) returns once rows 0..k-1 are written: the moment at which a message
//   belonging to row k (Brent's) may be shown, before anything of row k or later.
// - Compute of a row sees the Row as submitted; a row's fields are its own until it is
//   written.
// - With one thread (threads = 1, or when no worker can be started) every row is
//   computed and written inside submit, on the calling thread: the order of the classic
//   program.  After the fit chain the calling thread computes rows too (finish).
// - A failure (an exception of Compute or Write, on any thread) in row k: the rows before
//   k are still computed and written, none from k on; the exception is rethrown on the
//   calling thread by the next submit, wait_written or finish (when failures happen in
//   several rows, that of the earliest row).  The destructor lets the workers finish
//   the rows that will be written and joins them.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context.hpp"
#include "scan.hpp"

class RowPipeline {
 public:
  struct Row {
    ModelState fitted;        // the record after the row's fits and renormalisations
    double beta2 = 0.0;
    RowStats* stats = nullptr;
    std::string console;      // the row's diagnostics, written before its line
    double out[6] = {};       // Beta2, Omega, Ec, Ecoul, Esky+Ec, Ecoul-Ec
  };
  // Computes a row in a context of the calling thread's own.
  using Compute = std::function<void(Row& row, ModelContext& ctx)>;
  // Writes a finished row.
  using Write = std::function<void(const Row& row)>;
  // Run by each worker thread before its first row (while the first fits run).
  using Prepare = std::function<void()>;

  // `rows` rows; `threads` threads in all, the calling one included; the contexts share
  // `plans`.
  RowPipeline(int rows, int threads, std::shared_ptr<PotentialPlans> plans, Compute compute,
              Write write, Prepare prepare = {});
  ~RowPipeline();
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  // Hands on row `row` (0-based, in order).
  void submit(int row, Row r);

  // Returns once rows 0..row-1 are written.
  void wait_written(int row);

  // Computes queued rows on the calling thread until every submitted row is written;
  // then the workers end.
  void finish();

  // Threads computing rows, the calling one included.
  int threads() const { return static_cast<int>(workers_.size()) + 1; }

 private:
  struct Slot {
    Row row;
    bool done = false;
  };

  Compute compute_;
  Write write_;
  Prepare prepare_;
  std::shared_ptr<PotentialPlans> plans_;
  std::vector<std::thread> workers_;
  std::unique_ptr<ModelContext> own_;  // the calling thread's context

  std::mutex mutex_;  // guards everything below, and the writing of rows
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::deque<int> queue_;
  int submitted_ = 0, written_ = 0;
  bool closing_ = false;
  std::exception_ptr error_;
  int error_row_;  // the row of error_; no row from it on is written

  bool settled() const;  // every row that will be written is written
  bool next_row(int& row);
  void work();
  void run_queued();
  void compute(int row, ModelContext& ctx);
  void write_ready();
  void fail(std::exception_ptr e, int row);
  void stop();
  void rethrow();
};
