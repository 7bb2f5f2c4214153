// The ranks of an MPI job as a Cluster (cluster.hpp has the contract and the
// scheme of the work distribution).
//
// The farm: every rank other than 0 (a worker) runs
//   post receives for the two blocks that rank 0 deals it at the start;
//   loop: take the replies that have arrived (wait for one when nothing is
//         queued); a reply is a block of units or "stop below unit L";
//         compute the next queued block (its units below L, up to the first
//         that fails); send its results with a new request unless stopped;
//   send "bye" with its counts once every request is answered and nothing
//   is queued.
// Rank 0 runs
//   deal two blocks to every worker (as if each had asked twice);
//   loop: receive every message that has arrived (results go to a buffer
//         keyed by unit; a request is answered at once with a block, with
//         stop when nothing is left or the run ends, or waits while the
//         window is full); deliver the buffered units in order; compute one
//         unit itself when one is left within the window, else sleep a
//         little;
//   until every needed unit is delivered and every worker said bye.
// Every request (the two at the start included) gets exactly one reply and
// every worker ends with bye, so rank 0 leaves the loop only when no message
// of the farm is in flight: farms may follow each other on the same
// communicator.
//
// Replies to workers are 17 bytes, and a worker posts the receive of a
// reply before it asks (the first two at the start of its farm); the results
// of a block are a few kilobytes.  MPI calls come from the main thread only.
#include <mpi.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "cluster.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The processor time of the calling thread, in seconds: the cost of a part
// of the work whatever else the machine runs.
double cpu_now() {
  timespec t;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

constexpr int kTagToRoot = 1, kTagToWorker = 2;
constexpr size_t kMaxBlock = 16;
// Message flags from a worker.
constexpr std::uint8_t kWantsBlock = 1, kBye = 2;
// Replies to a worker.
constexpr std::uint8_t kBlock = 0, kStop = 1;
constexpr size_t kReplySize = 17;

// Appends and reads plain values as they lie in memory.
struct Writer {
  std::string bytes;
  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void put_text(const std::string& s) {
    put(static_cast<std::uint32_t>(s.size()));
    bytes += s;
  }
};

struct Reader {
  const char* p;
  const char* end;
  template <class T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    if (static_cast<size_t>(end - p) < sizeof(T)) throw std::runtime_error("a malformed message between ranks");
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }
  std::string get_text() {
    const auto n = get<std::uint32_t>();
    if (static_cast<size_t>(end - p) < n) throw std::runtime_error("a malformed message between ranks");
    std::string s(p, n);
    p += n;
    return s;
  }
};

// Waits for a request without spinning for long: a few tests in a row,
// then sleeps growing to a millisecond.
void wait_for(MPI_Request& request) {
  int done = 0;
  for (int i = 0; i < 64 && !done; ++i) MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  for (auto pause = std::chrono::microseconds(20); !done; pause = std::min(2 * pause, std::chrono::microseconds(1000))) {
    std::this_thread::sleep_for(pause);
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

class MpiCluster;

// One run of the farm over units first .. count-1 (see the top).
class Farm {
 public:
  using Compute = std::function<std::string(size_t unit)>;
  using Deliver = std::function<void(size_t unit, const std::string& bytes)>;
  using RemoteFailure = std::function<std::exception_ptr(const std::string& message)>;

  Farm(MPI_Comm comm, int rank, int size) : comm_(comm), rank_(rank), size_(size) {}

  // On rank 0: true when every unit was delivered, false when `stop` ended
  // the run; throws the lowest failing unit's exception or the delivery's.
  // On the other ranks: true after their share.
  bool run(size_t first, size_t count, const Compute& compute, const Deliver& deliver,
           const std::function<bool()>& stop, const RemoteFailure& remote, WorkReport& report) {
    report = WorkReport{};
    report.ranks.resize(static_cast<size_t>(size_));
    outcome_ = Outcome{};
    // A failure of the farm itself (not of a unit or of a delivery, which the
    // farm carries to its end) would leave the other ranks waiting.
    try {
      if (rank_ != 0) {
        work(count, compute);
        return true;
      }
      coordinate(first, count, compute, deliver, stop, remote, report);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: rank %d: %s\n", program_invocation_short_name, rank_, e.what());
      std::fflush(stderr);
      MPI_Abort(comm_, 1);
    }
    if (outcome_.abort) std::rethrow_exception(outcome_.abort);
    if (outcome_.stopped) return false;
    if (outcome_.failure) std::rethrow_exception(outcome_.failure);
    return true;
  }

 private:
  struct Block {
    std::uint64_t first, count;
  };
  struct PendingReply {
    MPI_Request request;
    char bytes[kReplySize];
  };

  void send_to_root(const std::string& bytes) {
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, kTagToRoot, comm_);
  }

  void work(size_t count, const Compute& compute) {
    std::deque<PendingReply> replies;  // element addresses stay put: the receives write into them
    auto expect_reply = [&] {
      replies.emplace_back();
      MPI_Irecv(replies.back().bytes, kReplySize, MPI_BYTE, 0, kTagToWorker, comm_, &replies.back().request);
    };
    auto ask = [&](Writer& message) {
      expect_reply();
      send_to_root(message.bytes);
    };
    // Rank 0 deals every worker two blocks unasked at the start.
    expect_reply();
    expect_reply();
    std::deque<Block> queue;
    bool stopped = false;
    size_t limit = count, units = 0;
    double busy = 0.0, waited = 0.0;
    while (true) {
      while (!replies.empty()) {
        PendingReply& r = replies.front();
        int done = 0;
        if (queue.empty()) {
          const auto t = Clock::now();
          wait_for(r.request);
          waited += seconds_since(t);
          done = 1;
        } else {
          MPI_Test(&r.request, &done, MPI_STATUS_IGNORE);
        }
        if (!done) break;
        Reader in{r.bytes, r.bytes + kReplySize};
        const auto kind = in.get<std::uint8_t>();
        const Block b{in.get<std::uint64_t>(), in.get<std::uint64_t>()};
        replies.pop_front();
        if (kind == kStop) {
          stopped = true;
          limit = std::min<size_t>(limit, b.first);
        } else {
          queue.push_back(b);
        }
      }
      if (queue.empty()) break;  // every request answered, the last with stop
      const Block b = queue.front();
      queue.pop_front();
      Writer results;
      std::uint32_t n = 0;
      const double start = cpu_now();
      for (size_t u = b.first; u < b.first + b.count && u < limit; ++u, ++n) {
        results.put(static_cast<std::uint64_t>(u));
        try {
          const std::string bytes = compute(u);
          results.put(std::uint8_t{1});
          results.put_text(bytes);
          ++units;
        } catch (const std::exception& e) {
          results.put(std::uint8_t{0});
          results.put_text(e.what());
          limit = u;  // nothing above a failure is needed
          ++n;
          break;
        }
      }
      busy += cpu_now() - start;
      Writer w;
      w.put(stopped ? std::uint8_t{0} : kWantsBlock);
      w.put(n);
      w.bytes += results.bytes;
      if (stopped)
        send_to_root(w.bytes);
      else
        ask(w);
    }
    Writer bye;
    bye.put(kBye);
    bye.put(std::uint32_t{0});
    bye.put(static_cast<std::uint64_t>(units));
    bye.put(busy);
    bye.put(waited);
    send_to_root(bye.bytes);
  }

  // How rank 0's run ended.
  struct Outcome {
    std::exception_ptr failure;  // of the lowest failing unit
    std::exception_ptr abort;    // of a delivery
    bool stopped = false;        // asked to stop
  };

  void coordinate(size_t first, size_t count, const Compute& compute, const Deliver& deliver,
                  const std::function<bool()>& stop, const RemoteFailure& remote, WorkReport& report) {
    const auto start = Clock::now();
    const size_t window = 256 + 64 * static_cast<size_t>(size_);
    size_t next = first, delivered = first;
    std::map<size_t, std::string> ready;
    std::optional<size_t> failed;  // the lowest failing unit
    std::exception_ptr& failure = outcome_.failure;
    std::exception_ptr& abort = outcome_.abort;
    bool& stopped = outcome_.stopped;
    int byes = 0;
    std::deque<int> waiting;  // workers whose request waits for the window
    std::vector<char> buffer;

    auto needed = [&] { return abort || stopped ? first : failed ? *failed : count; };
    auto fail = [&](size_t u, std::exception_ptr e) {
      if (!failed || u < *failed) {
        failed = u;
        failure = e;
      }
    };
    auto reply = [&](int worker, std::uint8_t kind, std::uint64_t a, std::uint64_t b) {
      Writer w;
      w.put(kind);
      w.put(a);
      w.put(b);
      MPI_Send(w.bytes.data(), static_cast<int>(w.bytes.size()), MPI_BYTE, worker, kTagToWorker, comm_);
    };
    // Answers a request; false when it must wait for the window.
    auto answer = [&](int worker) {
      if (abort || stopped || failed || next >= count) {
        reply(worker, kStop, needed(), 0);
        return true;
      }
      if (next >= delivered + window) return false;
      const size_t left = count - next;
      const size_t n = std::min({std::max<size_t>(1, left / (2 * static_cast<size_t>(size_))), kMaxBlock,
                                 delivered + window - next});
      reply(worker, kBlock, next, n);
      next += n;
      return true;
    };
    auto receive = [&](const MPI_Status& status) {
      int length = 0;
      MPI_Get_count(&status, MPI_BYTE, &length);
      buffer.resize(static_cast<size_t>(std::max(length, 1)));
      MPI_Recv(buffer.data(), length, MPI_BYTE, status.MPI_SOURCE, kTagToRoot, comm_, MPI_STATUS_IGNORE);
      Reader in{buffer.data(), buffer.data() + length};
      const auto flags = in.get<std::uint8_t>();
      const auto n = in.get<std::uint32_t>();
      for (std::uint32_t i = 0; i < n; ++i) {
        const auto u = static_cast<size_t>(in.get<std::uint64_t>());
        const bool ok = in.get<std::uint8_t>() != 0;
        std::string text = in.get_text();
        if (!ok)
          fail(u, remote(text));
        else if (u >= delivered && u < needed())
          ready.emplace(u, std::move(text));
      }
      if (flags & kBye) {
        WorkReport::Share& s = report.ranks[static_cast<size_t>(status.MPI_SOURCE)];
        s.units = static_cast<size_t>(in.get<std::uint64_t>());
        s.compute = in.get<double>();
        s.waited = in.get<double>();
        ++byes;
      }
      if ((flags & kWantsBlock) && !answer(status.MPI_SOURCE)) waiting.push_back(status.MPI_SOURCE);
    };

    // Two blocks for every worker at once, before rank 0 computes anything.
    for (int worker = 1; worker < size_; ++worker)
      for (int i = 0; i < 2; ++i)
        if (!answer(worker)) waiting.push_back(worker);

    auto pause = std::chrono::microseconds(20);
    while (true) {
      const double t0 = cpu_now();
      bool busy = false;
      for (int flag = 1; flag;) {
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, kTagToRoot, comm_, &flag, &status);
        if (flag) {
          receive(status);
          busy = true;
        }
      }
      while (delivered < needed()) {
        auto it = ready.find(delivered);
        if (it == ready.end()) break;
        try {
          deliver(delivered, it->second);
        } catch (...) {
          abort = std::current_exception();
          break;
        }
        ready.erase(it);
        ++delivered;
        busy = true;
        if (stop && stop()) stopped = true;
      }
      if (needed() <= delivered) ready.clear();
      while (!waiting.empty() && answer(waiting.front())) waiting.pop_front();
      report.coordination += cpu_now() - t0;
      if (delivered >= needed() && byes == size_ - 1) break;
      if (!abort && !stopped && !failed && next < count && next < delivered + window) {
        const size_t u = next++;
        const double t1 = cpu_now();
        try {
          ready.emplace(u, compute(u));
          ++report.ranks[0].units;
        } catch (...) {
          fail(u, std::current_exception());
        }
        report.ranks[0].compute += cpu_now() - t1;
        pause = std::chrono::microseconds(20);
        continue;
      }
      if (busy) {
        pause = std::chrono::microseconds(20);
        continue;
      }
      const auto t2 = Clock::now();
      std::this_thread::sleep_for(pause);
      pause = std::min(2 * pause, std::chrono::microseconds(1000));
      report.ranks[0].waited += seconds_since(t2);
    }
    report.wall = seconds_since(start);
  }

  MPI_Comm comm_;
  int rank_, size_;
  Outcome outcome_;
};

static_assert(std::is_trivially_copyable_v<PointEnergy>, "point results cross between ranks as their bytes");

class MpiExecutor final : public Executor {
 public:
  MpiExecutor(Farm farm, WorkReport& report) : farm_(farm), report_(report) {}
  int workers() const override { return 1; }
  bool run(size_t first, size_t count, const Compute& compute, const Deliver& deliver,
           const StopRequested& stop) override {
    return farm_.run(
        first, count,
        [&](size_t u) {
          const PointEnergy e = compute(u, 0);
          return std::string(reinterpret_cast<const char*>(&e), sizeof e);
        },
        [&](size_t u, const std::string& bytes) {
          PointEnergy e;
          if (bytes.size() != sizeof e) throw std::runtime_error("a malformed result between ranks");
          std::memcpy(&e, bytes.data(), sizeof e);
          deliver(u, e);
        },
        stop, [](const std::string& message) { return std::make_exception_ptr(PointError(message)); }, report_);
  }

 private:
  Farm farm_;
  WorkReport& report_;
};

// Text results cross between ranks as they are.
class MpiTextExecutor final : public TextExecutor {
 public:
  explicit MpiTextExecutor(Farm farm) : farm_(farm) {}
  int workers() const override { return 1; }
  bool run(size_t first, size_t count, const Compute& compute, const Deliver& deliver,
           const StopRequested& stop) override {
    WorkReport ignored;
    return farm_.run(
        first, count, [&](size_t u) { return compute(u, 0); }, deliver, stop,
        [](const std::string& message) { return std::make_exception_ptr(PointError(message)); }, ignored);
  }

 private:
  Farm farm_;
};

class MpiCluster final : public Cluster {
 public:
  MpiCluster(int& argc, char**& argv, StatusOf status_of) : status_of_(std::move(status_of)) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_dup(MPI_COMM_WORLD, &comm_);
    MPI_Comm_rank(comm_, &rank_);
    MPI_Comm_size(comm_, &size_);
  }
  ~MpiCluster() override {
    MPI_Comm_free(&comm_);
    MPI_Finalize();
  }

  int rank() const override { return rank_; }
  int size() const override { return size_; }

  void together(const std::function<void()>& part) override {
    std::exception_ptr error;
    try {
      part();
    } catch (...) {
      error = std::current_exception();
    }
    int mine = error ? rank_ : size_, lowest = size_;
    MPI_Request r;
    MPI_Iallreduce(&mine, &lowest, 1, MPI_INT, MPI_MIN, comm_, &r);
    wait_for(r);
    if (lowest == size_) return;
    int status = rank_ == lowest ? status_of_(error) : 0;
    MPI_Ibcast(&status, 1, MPI_INT, lowest, comm_, &r);
    wait_for(r);
    agreed_ = true;
    if (rank_ == lowest) std::rethrow_exception(error);
    throw PeerFailed(status);
  }
  bool failure_agreed() const override { return agreed_; }

  std::string share(const std::string& text) override {
    std::uint64_t n = text.size();
    MPI_Request r;
    MPI_Ibcast(&n, 1, MPI_UINT64_T, 0, comm_, &r);
    wait_for(r);
    std::string out = rank_ == 0 ? text : std::string(n, '\0');
    for (std::uint64_t done = 0; done < n;) {  // in pieces that an int counts
      const int piece = static_cast<int>(std::min<std::uint64_t>(n - done, 1u << 30));
      MPI_Ibcast(out.data() + done, piece, MPI_BYTE, 0, comm_, &r);
      wait_for(r);
      done += static_cast<std::uint64_t>(piece);
    }
    return out;
  }

  std::vector<std::string> map(size_t n, int threads, const std::function<std::string(size_t)>& f) override {
    std::vector<std::string> out(n);
    if (size_ == 1) {
      parallel_for(n, threads, [&](size_t i, int) { out[i] = f(i); });
      return out;
    }
    std::exception_ptr failure;
    WorkReport ignored;
    try {
      Farm(comm_, rank_, size_).run(
          0, n, f, [&](size_t i, const std::string& bytes) { out[i] = bytes; }, nullptr,
          [](const std::string& message) { return std::make_exception_ptr(std::runtime_error(message)); }, ignored);
    } catch (...) {
      failure = std::current_exception();
    }
    Writer all;
    all.put(static_cast<std::uint8_t>(failure ? 1 : 0));
    if (rank_ == 0 && !failure)
      for (const std::string& s : out) all.put_text(s);
    const std::string shared = share(all.bytes);
    if (failure) std::rethrow_exception(failure);
    Reader in{shared.data(), shared.data() + shared.size()};
    if (in.get<std::uint8_t>() != 0) throw PeerFailed(1);  // the status comes from rank 0 in together()
    for (std::string& s : out) s = in.get_text();
    return out;
  }

  std::unique_ptr<Executor> executor(int threads) override {
    if (size_ == 1) return make_timed_thread_executor(threads, report_);
    return std::make_unique<MpiExecutor>(Farm(comm_, rank_, size_), report_);
  }
  std::unique_ptr<TextExecutor> text_executor(int threads) override {
    if (size_ == 1) return make_thread_text_executor(threads);
    return std::make_unique<MpiTextExecutor>(Farm(comm_, rank_, size_));
  }
  WorkReport report() const override { return report_; }

  [[noreturn]] void abort(int status) override {
    std::fflush(nullptr);
    MPI_Abort(comm_, status);
    std::_Exit(status);
  }

 private:
  StatusOf status_of_;
  MPI_Comm comm_ = MPI_COMM_NULL;
  int rank_ = 0, size_ = 1;
  bool agreed_ = false;
  WorkReport report_;
};

}  // namespace

std::unique_ptr<Cluster> make_mpi_cluster(int& argc, char**& argv, Cluster::StatusOf status_of) {
  return std::make_unique<MpiCluster>(argc, argv, std::move(status_of));
}
