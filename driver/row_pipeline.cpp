#include "row_pipeline.hpp"

#include <climits>
#include <system_error>
#include <utility>

RowPipeline::RowPipeline(int rows, int threads, std::shared_ptr<PotentialPlans> plans,
                         Compute compute, Write write, Prepare prepare)
    : compute_(std::move(compute)),
      write_(std::move(write)),
      prepare_(std::move(prepare)),
      plans_(std::move(plans)),
      slots_(static_cast<std::size_t>(rows)),
      error_row_(INT_MAX) {
  for (int k = 1; k < threads; ++k) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the same output
    }
  }
}

RowPipeline::~RowPipeline() { stop(); }

void RowPipeline::submit(int row, Row r) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rethrow();
    slots_[static_cast<std::size_t>(row)].row = std::move(r);
    queue_.push_back(row);
    ++submitted_;
  }
  changed_.notify_all();
  if (workers_.empty()) run_queued();
}

bool RowPipeline::settled() const { return written_ == submitted_ || written_ >= error_row_; }

void RowPipeline::wait_written(int row) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return written_ >= row || written_ >= error_row_; });
  rethrow();
}

void RowPipeline::finish() {
  run_queued();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return settled(); });
  }
  stop();
  std::lock_guard<std::mutex> lock(mutex_);
  rethrow();
}

void RowPipeline::rethrow() {
  if (error_) std::rethrow_exception(error_);
}

void RowPipeline::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
}

// The failure of `row`; the earliest row's failure is the one kept.
void RowPipeline::fail(std::exception_ptr e, int row) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_ || row < error_row_) {
      error_ = std::move(e);
      error_row_ = row;
    }
  }
  changed_.notify_all();
}

// The next queued row that will be written (the lock held); false when none is left.
bool RowPipeline::next_row(int& row) {
  while (!queue_.empty()) {
    row = queue_.front();
    queue_.pop_front();
    if (row < error_row_) return true;
  }
  return false;
}

// A worker: its own context, then rows until the pipeline closes.
void RowPipeline::work() {
  std::unique_ptr<ModelContext> ctx;
  try {
    ctx = std::make_unique<ModelContext>(plans_);
    if (prepare_) prepare_();
  } catch (...) {
    fail(std::current_exception(), 0);
    return;
  }
  for (;;) {
    int row;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (!next_row(row)) {
        if (closing_) return;
        continue;
      }
    }
    try {
      compute(row, *ctx);
    } catch (...) {
      fail(std::current_exception(), row);
    }
  }
}

// Computes the queued rows on the calling thread, in its own context.
void RowPipeline::run_queued() {
  for (;;) {
    int row;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      rethrow();
      if (!next_row(row)) return;
    }
    try {
      if (!own_) own_ = std::make_unique<ModelContext>(plans_);
      compute(row, *own_);
    } catch (...) {
      fail(std::current_exception(), row);
      throw;
    }
  }
}

void RowPipeline::compute(int row, ModelContext& ctx) {
  Slot& s = slots_[static_cast<std::size_t>(row)];  // this thread's alone until done
  compute_(s.row, ctx);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    s.done = true;
    write_ready();
  }
  changed_.notify_all();
}

// Writes the finished rows that come next in order (the lock held).  A failing write
// leaves its row unwritten and is the failure of that row.
void RowPipeline::write_ready() {
  while (written_ < error_row_ && written_ < static_cast<int>(slots_.size()) &&
         slots_[static_cast<std::size_t>(written_)].done) {
    try {
      write_(slots_[static_cast<std::size_t>(written_)].row);
    } catch (...) {
      error_ = std::current_exception();
      error_row_ = written_;
      return;
    }
    ++written_;
  }
}
