// Appending a record: nothing lost to concurrent appends, nothing left behind
// by an interrupted one, the four leading lines for an empty file, and the
// file behind a symbolic link.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "append.hpp"
#include "fit.hpp"
#include "runner.hpp"

namespace {


std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Eight processes append to the same file at the same moment, released
// together from a pipe; the file is large enough (1 MB) that the reads and
// copies overlap.  Every round keeps the old contents and all eight lines,
// each once, and leaves no lock file or copy behind.
TEST(Append, EightAtOnceKeepEveryRecord) {
  const std::string dir = scratch_dir();
  const std::string file = dir + "/params";
  std::string body = kLeading;
  while (body.size() < (1u << 20)) body += "    16.     8.     8.   0.3832   2.8076   0.3790   2.7910   0.0   0.0   0.0\n";
  for (int round = 0; round < 5; ++round) {
    spit(file, body);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> kids;
    for (int k = 0; k < 8; ++k) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(gate[1]);
        char c;
        while (read(gate[0], &c, 1) > 0) {
        }
        std::string err;
        const bool ok = append_line(file, "", "record " + std::to_string(k), err);
        _exit(ok ? 0 : 1);
      }
      ASSERT_GT(pid, 0);
      kids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // all eight go
    for (pid_t pid : kids) {
      int st = 0;
      ASSERT_EQ(waitpid(pid, &st, 0), pid);
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "round " << round;
    }
    const std::string text = slurp(file);
    ASSERT_GE(text.size(), body.size());
    EXPECT_EQ(text.compare(0, body.size(), body), 0) << "round " << round;
    std::vector<std::string> added = lines_of(text.substr(body.size()));
    std::sort(added.begin(), added.end());
    const std::vector<std::string> want = {"record 0", "record 1", "record 2", "record 3",
                                           "record 4", "record 5", "record 6", "record 7"};
    EXPECT_EQ(added, want) << "round " << round;
    EXPECT_EQ(entries(dir), std::vector<std::string>{"params"}) << "round " << round;
  }
  remove_tree(dir);
}

// A signal that ends nucdef-fit in the middle of writing its copy (at its
// first write, through the fault injector) leaves the file as it was and
// neither the copy nor the lock file; the process ends by that signal.
TEST(Append, SignalDuringTheCopyLeavesNothingBehind) {
  const std::string dir = scratch_dir();
  const std::string file = dir + "/P";
  const std::string before = kLeading + "    40.    20.    20.   0.3971   3.8590   0.3907   3.8212\n";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    spit(file, before);
    const RunResult r =
        run_fit({"16", "8", file}, {"LD_PRELOAD=" NUCDEF_FAULTSHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                                    "NUCDEF_FAULT_SIGNAL=.P.tmp-:1:" + std::to_string(sig)});
    EXPECT_EQ(r.signal, sig) << r.err;
    EXPECT_EQ(slurp(file), before) << sig;
    EXPECT_EQ(entries(dir), std::vector<std::string>{"P"}) << sig;
  }
  remove_tree(dir);
}

// What a process killed outright (SIGKILL, a crash) leaves, its copy and its
// lock file, the next append to the same file removes; copies of other
// files, and names that only look alike, stay.
TEST(Append, LeftoversOfAKilledAppendAreRemovedByTheNext) {
  const std::string dir = scratch_dir();
  const std::string file = dir + "/P";
  spit(file, kLeading);
  const std::vector<std::string> stale = {".P.tmp-a1B2c3", ".P.tmp-XXXXXX", ".P.lock"};
  const std::vector<std::string> others = {".P.tmp-toolong", ".Q.tmp-a1B2c3", "P.tmp-a1B2c3"};
  for (const std::string& name : stale) spit(dir + "/" + name, "half a copy");
  for (const std::string& name : others) spit(dir + "/" + name, "not ours");
  const RunResult r = run_fit({"16", "8", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(file), kLeading + shipped_record("16", "8") + "\n");
  std::vector<std::string> left = others;
  left.push_back("P");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entries(dir), left);
  remove_tree(dir);
}

// An empty file is a new one: it gets the four leading lines before the
// record (nucdef would refuse it without them), and keeps its permissions.
// Through a symbolic link the file it names is appended to; the link stays.
TEST(Append, EmptyFileAndSymbolicLink) {
  const std::string dir = scratch_dir();
  const std::string rec = shipped_record("16", "8");
  ASSERT_FALSE(rec.empty());

  const std::string empty = dir + "/empty.SKM";
  spit(empty, "");
  chmod(empty.c_str(), 0640);
  RunResult r = run_fit({"16", "8", empty});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(empty), fit_file_header() + rec + "\n");
  EXPECT_EQ(mode_of(empty), 0640u);

  ASSERT_EQ(mkdir((dir + "/data").c_str(), 0755), 0);
  const std::string target = dir + "/data/DENSPARA.SKM";
  const std::string link = dir + "/DENSPARA.SKM";
  const std::string old = kLeading + shipped_record("40", "20") + "\n";
  spit(target, old);
  chmod(target.c_str(), 0604);
  ASSERT_EQ(symlink("data/DENSPARA.SKM", link.c_str()), 0);
  r = run_fit({"16", "8", link});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(slurp(target), old + rec + "\n");
  EXPECT_EQ(mode_of(target), 0604u);
  EXPECT_EQ(entries(dir + "/data"), std::vector<std::string>{"DENSPARA.SKM"});
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"DENSPARA.SKM", "data", "empty.SKM"}));

  // nucdef reads both results.
  for (const std::string& params : {slurp(empty), slurp(target)}) {
    const RunResult scan = run_nucdef(params, "16 8\n");
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(lines_of(scan.result).size(), 17u);
  }
  remove_tree(dir);
}

// A FIFO where the lock file goes is refused at once, not waited on, and the
// file stays as it was.
TEST(Append, FifoInPlaceOfTheLockIsRefused) {
  const std::string dir = scratch_dir();
  const std::string file = dir + "/P";
  spit(file, kLeading);
  ASSERT_EQ(mkfifo((dir + "/.P.lock").c_str(), 0600), 0);
  const RunResult r = run_fit({"16", "8", file});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("nucdef-fit: cannot write " + file + ": lock file "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/.P.lock: not a regular file (a FIFO)\n"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(file), kLeading);
  remove_tree(dir);
}
