// The scan's row pipeline: rows computed on several threads come out strictly in
// order, a row's message waits for every earlier row, each thread computes in a context
// of its own, and the first failure stops everything after it.
#include "row_pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 11;

// What the pipeline wrote, and the messages shown in between, in order.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::atomic<int> writers{0};
  bool overlapped = false;
  void add(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(s);
  }
};

// Later rows finish faster, so that they are ready before the earlier ones.
void slow_for_early_rows(int row) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * (kRows - row)));
}

RowPipeline::Write writer(Log& log) {
  return [&log](const RowPipeline::Row& r) {
    if (log.writers.fetch_add(1) != 0) log.overlapped = true;
    log.add(r.console + std::to_string(static_cast<int>(r.out[0])));
    log.writers.fetch_sub(1);
  };
}

std::vector<std::string> rows_in_order(int from, int to) {
  std::vector<std::string> v;
  for (int k = from; k < to; ++k) v.push_back("row " + std::to_string(k));
  return v;
}

RowPipeline::Row row_numbered(int k) {
  RowPipeline::Row r;
  r.beta2 = k;
  return r;
}

}  // namespace

TEST(RowPipeline, RowsAreWrittenInOrderWhateverFinishesFirst) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    Log log;
    std::mutex seen;
    std::map<const ModelContext*, std::thread::id> owner;
    bool shared = false;
    RowPipeline pipe(
        kRows, threads, nullptr,
        [&](RowPipeline::Row& r, ModelContext& ctx) {
          {
            std::lock_guard<std::mutex> lock(seen);
            auto [it, fresh] = owner.emplace(&ctx, std::this_thread::get_id());
            if (!fresh && it->second != std::this_thread::get_id()) shared = true;
          }
          slow_for_early_rows(static_cast<int>(r.beta2));
          r.console = "row ";
          r.out[0] = r.beta2;
        },
        writer(log));
    for (int k = 0; k < kRows; ++k) pipe.submit(k, row_numbered(k));
    pipe.finish();
    EXPECT_EQ(log.lines, rows_in_order(0, kRows));
    EXPECT_FALSE(log.overlapped);
    EXPECT_FALSE(shared) << "a context used by two threads";
    EXPECT_LE(static_cast<int>(owner.size()), pipe.threads());
  }
}

// Brent's message of row 5 comes after rows 0..4 and before row 5, as in the
// one-thread program.
TEST(RowPipeline, MessageOfARowComesAfterEveryEarlierRow) {
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    Log log;
    RowPipeline pipe(
        kRows, threads, nullptr,
        [](RowPipeline::Row& r, ModelContext&) {
          slow_for_early_rows(static_cast<int>(r.beta2));
          r.console = "row ";
          r.out[0] = r.beta2;
        },
        writer(log));
    for (int k = 0; k < kRows; ++k) {
      if (k == 5) {
        pipe.wait_written(5);
        log.add("message of row 5");
      }
      pipe.submit(k, row_numbered(k));
    }
    pipe.finish();
    std::vector<std::string> want = rows_in_order(0, 5);
    want.push_back("message of row 5");
    for (const std::string& s : rows_in_order(5, kRows)) want.push_back(s);
    EXPECT_EQ(log.lines, want);
  }
}

// A failure, in the computation or the writing of a row, on whatever thread:
// the rows before it are written, none after it, and it reaches the caller.
TEST(RowPipeline, FirstFailureStopsTheLaterRowsAndReachesTheCaller) {
  for (const bool in_write : {false, true})
    for (int threads : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, failing "
                                      << (in_write ? "write" : "computation"));
      Log log;
      RowPipeline::Write write = writer(log);
      bool thrown = false;
      try {
        RowPipeline pipe(
            kRows, threads, nullptr,
            [in_write](RowPipeline::Row& r, ModelContext&) {
              slow_for_early_rows(static_cast<int>(r.beta2));
              if (!in_write && r.beta2 == 4) throw std::runtime_error("row 4 failed");
              r.console = "row ";
              r.out[0] = r.beta2;
            },
            [&write, in_write](const RowPipeline::Row& r) {
              if (in_write && r.out[0] == 4) throw std::runtime_error("row 4 not written");
              write(r);
            });
        for (int k = 0; k < kRows; ++k) pipe.submit(k, row_numbered(k));
        pipe.finish();
      } catch (const std::runtime_error& e) {
        thrown = true;
        EXPECT_NE(std::string(e.what()).find("row 4"), std::string::npos);
      }
      EXPECT_TRUE(thrown);
      EXPECT_EQ(log.lines, rows_in_order(0, 4));
    }
}
