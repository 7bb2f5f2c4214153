// nucdef-surface's files end to end: outputs checked, by identity, before
// any work; devices, FIFOs and links as the README says; one run per table;
// the table and its manifest replaced together and nothing left by a killed
// run; a file-size limit reported; rows read back checked; input quoted in
// messages made safe for a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "command.hpp"

namespace {

using command::Extras;
using command::lines;
using command::Result;
using command::Scratch;
using command::slurp;
using command::spit;
using command::with;
namespace fs = std::filesystem;

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

const Extras kShim(const std::string& fault) {
  return Extras{{"LD_PRELOAD=" NUCDEF_FAULTSHIM, "ASAN_OPTIONS=verify_asan_link_order=0", fault}, -1};
}

// A one-point run: 0.1 s.
const std::vector<std::string> kPoint = {"238U", "--beta2=0"};

}  // namespace

// Every case is refused before any work, with one line and status 2; no file
// of the directory is created or changed.
TEST(Files, RefusedBeforeAnyWork) {
  Scratch s;
  spit(s / "t.csv", "an earlier table\n");
  spit(s / "t.csv.manifest", "an earlier manifest\n");
  fs::copy_file(fs::path(NUCDEF_SOURCE_DIR) / "data/DENSPARA.SKM", s / "P.SKM");
  spit(s / "list.txt", "238U\n");
  spit(s / "esc.txt", "238U\n\x1b]0;title\x07\n");
  fs::create_directory(s / "dir");
  ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", (s / "null").c_str()), 0);
  ASSERT_EQ(::symlink("t.csv", (s / "link").c_str()), 0);
  const std::vector<std::string> before = names(s.dir);
  const std::string axis = "0:0.65535:0.00001";  // 65536 values: four such axes are 2^64 points
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      // The same file under two names.
      {with(kPoint, {"-o", "t.csv", "--summary", "./t.csv"}), "the summary --summary ./t.csv and the table -o t.csv are the same file"},
      {with(kPoint, {"-o", "t.csv", "--summary", "t.csv.manifest"}),
       "the summary --summary t.csv.manifest and its manifest t.csv.manifest are the same file"},
      {with(kPoint, {"-o", "link", "--summary", "t.csv"}), "the summary --summary t.csv and the table -o link are the same file"},
      {with(kPoint, {"--params", "P.SKM", "-o", "P.SKM"}), "the table -o P.SKM and the parameter file P.SKM are the same file"},
      {{"@list.txt", "--beta2=0", "-o", "list.txt"}, "the table -o list.txt and the list of nuclei @list.txt are the same file"},
      {{"@list.txt", "--beta2=0", "--summary", "dir/../list.txt"},
       "the summary --summary dir/../list.txt and the list of nuclei @list.txt are the same file"},
      // What the table and the summary may not be.
      {with(kPoint, {"-o", "null"}), "cannot write null: not a regular file (a character device)"},
      {with(kPoint, {"-o", "dir"}), "cannot write dir: it is a directory"},
      {with(kPoint, {"-o", "fifo", "--resume"}), "cannot write fifo: not a regular file (a FIFO)"},
      {with(kPoint, {"-o", "t.csv", "--summary", "fifo"}), "cannot write fifo: a FIFO that no process reads"},
      {with(kPoint, {"-o", "t.csv", "--summary", "dir"}), "cannot write dir: it is a directory"},
      {with(kPoint, {"-o", "none/t.csv"}), "cannot write none/t.csv: directory none: No such file or directory"},
      // Sizes and counts within their limits, without wrapping.
      {{"238U", "--beta2", axis, "--beta3", axis, "--beta4", axis, "--beta5", axis, "--force", "--summary", "s.csv"},
       "18446744073709551616 points (1 nuclei x 18446744073709551616 grid points): more than 1e+08"},
      {{"238U", "--beta2", axis, "--beta3", axis, "-o", "t.csv"}, "4294967296 points (1 nuclei x 4294967296 grid points)"},
      {with(kPoint, {"-j", "100000"}), "--jobs: expected a whole number from 1 to 1024, found '100000'"},
      {with(kPoint, {"-j", "100000000"}), "--jobs: expected a whole number from 1 to 1024, found '100000000'"},
      {{"238U", "--beta2=0.1:0.1000000000000001:0.00000000000000001"}, "gives the value 0.1 twice"},
      // Input quoted in a message: no terminal escape gets through.
      {{"\x1b[31m238U", "-o", "t.csv"}, "argument 1 '\\x1B[31m238U': expected A:Z"},
      {{"@esc.txt", "-o", "t.csv"}, "esc.txt, line 2: '\\x1B]0;title\\x07': expected A:Z"},
      {with(kPoint, {"-o", "t.csv", "--params", "no\x1b[2Jsuch"}), "cannot open no\\x1B[2Jsuch"},
  };
  for (const Case& c : cases) {
    const Result r = command::run(c.args, s.dir);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(slurp(s / "t.csv"), "an earlier table\n") << c.message;
    EXPECT_EQ(slurp(s / "t.csv.manifest"), "an earlier manifest\n") << c.message;
    EXPECT_EQ(names(s.dir), before) << c.message;
  }
  // A table the user may not write is refused before its manifest is
  // touched (root may write it).
  if (::geteuid() != 0) {
    ::chmod((s / "t.csv").c_str(), 0444);
    const Result r = command::run(with(kPoint, {"-o", "t.csv"}), s.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "nucdef-surface: cannot write t.csv: Permission denied\n");
    EXPECT_EQ(slurp(s / "t.csv.manifest"), "an earlier manifest\n");
  }
}

// The summary through a symbolic link to /dev/null and into a FIFO that a
// process reads: written straight through, never replaced; the table
// through a link: the file it names is replaced, the link stays.
TEST(Files, DevicesFifosAndLinks) {
  Scratch s;
  fs::create_directory(s / "data");
  ASSERT_EQ(::symlink("/dev/null", (s / "mynull").c_str()), 0);
  ASSERT_EQ(::symlink("data/t.csv", (s / "tlink").c_str()), 0);
  Result r = command::run(with(kPoint, {"-o", "x.csv", "--summary", "mynull"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::read_symlink(s / "mynull"), "/dev/null");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_FALSE(fs::exists(s / "mynull.manifest"));

  ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0600), 0);
  const int reader = ::open((s / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  r = command::run(with(kPoint, {"-o", "tlink", "--summary", "fifo"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  char buf[4096];
  const ssize_t n = ::read(reader, buf, sizeof buf);
  ::close(reader);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(buf, static_cast<size_t>(n)).starts_with("A,Z,E_sph,gs_beta2"));
  EXPECT_TRUE(fs::is_fifo(s / "fifo"));
  EXPECT_TRUE(fs::is_symlink(s / "tlink"));
  EXPECT_EQ(lines(slurp(s / "data/t.csv")), 2u);
  EXPECT_TRUE(fs::exists(s / "tlink.manifest"));  // the manifest goes beside the name given
  EXPECT_EQ(names(s / "data"), std::vector<std::string>{"t.csv"});
}

// A table another run holds (its lock taken here, as that run would) is
// refused by a run and by a merge, and nothing is touched; once the lock is
// let go the run goes on, and takes the lock file away with it.
TEST(Files, OneRunPerTable) {
  Scratch s;
  spit(s / "t.csv", "another run's table\n");
  const int held = ::open((s / ".t.csv.lock").c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string lock = fs::canonical(s.dir).string() + "/.t.csv.lock";
  for (const std::vector<std::string>& args : {with(kPoint, {"-o", "t.csv", "--resume"}), with(kPoint, {"-o", "t.csv"}),
                                               std::vector<std::string>{"merge", "part1.csv", "-o", "t.csv"}}) {
    const Result r = command::run(args, s.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "nucdef-surface: t.csv is in use: another run holds its lock " + lock + "\n");
    EXPECT_EQ(slurp(s / "t.csv"), "another run's table\n");
  }
  ::close(held);
  const Result r = command::run(with(kPoint, {"-o", "t.csv"}), s.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names(s.dir), (std::vector<std::string>{"t.csv", "t.csv.manifest"}));
}

// A run killed while it writes the copy of the new table, of its manifest
// or of the summary: the old table and manifest stay as they were, together
// (a --resume with the new arguments is refused, never run over the old
// rows); the next run on the same outputs leaves no copy behind.  A signal
// that the command leaves at its default action removes its copy itself.
TEST(Files, KilledWhileReplacingLeavesTheOldPairAndNoCopy) {
  Scratch s;
  const std::vector<std::string> old_run = {"238U", "--beta2=0.1", "-o", "t.csv", "--summary", "s.csv"};
  ASSERT_EQ(command::run(old_run, s.dir).status, 0);
  const std::string table = slurp(s / "t.csv"), manifest = slurp(s / "t.csv.manifest"), summary = slurp(s / "s.csv");
  const std::vector<std::string> new_run = with(kPoint, {"-o", "t.csv", "--summary", "s.csv"});
  for (const char* copy : {".t.csv.tmp-", ".t.csv.manifest.tmp-", ".s.csv.tmp-"}) {
    for (int sig : {9, 15}) {
      const Result r = command::run(new_run, s.dir, kShim("NUCDEF_FAULT_SIGNAL=" + std::string(copy) + ":1:" + std::to_string(sig)));
      EXPECT_EQ(r.status, 128 + sig) << copy << ": " << r.err;
      if (std::string(copy) != ".s.csv.tmp-") {
        EXPECT_EQ(slurp(s / "t.csv"), table) << copy;
        EXPECT_EQ(slurp(s / "t.csv.manifest"), manifest) << copy;
        const Result resumed = command::run(with(new_run, {"--resume"}), s.dir);
        EXPECT_EQ(resumed.status, 2) << copy;
        EXPECT_NE(resumed.err.find("was made with other arguments or parameters"), std::string::npos) << resumed.err;
      }
      EXPECT_EQ(slurp(s / "s.csv"), summary) << copy;
      std::vector<std::string> left = names(s.dir);
      const bool copy_left = std::any_of(left.begin(), left.end(), [](const std::string& n) { return n.find(".tmp-") != std::string::npos; });
      EXPECT_EQ(copy_left, sig == 9) << copy << " after signal " << sig;
    }
  }
  const Result r = command::run(old_run, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names(s.dir), (std::vector<std::string>{"s.csv", "t.csv", "t.csv.manifest"}));
  EXPECT_EQ(slurp(s / "t.csv"), table);
}

// A file-size limit ends the run with "File too large" and status 2, not a
// signal; the table keeps whole rows, and --resume completes it.  A limit
// below the header leaves the old table and no copy.
TEST(Files, FileSizeLimitIsAWriteError) {
  Scratch s;
  const std::vector<std::string> args = {"238U", "--beta2=0:0.5:0.1", "-o", "t.csv"};
  ASSERT_EQ(command::run(args, s.dir).status, 0);
  const std::string whole = slurp(s / "t.csv");
  size_t two_rows = 0;
  for (int k = 0; k < 3; ++k) two_rows = whole.find('\n', two_rows) + 1;
  Result r = command::run(args, s.dir, Extras{{}, static_cast<long long>(two_rows + 40)});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("nucdef-surface: cannot write t.csv: File too large\n"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(s / "t.csv"), whole.substr(0, two_rows));
  r = command::run(with(args, {"--resume"}), s.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "t.csv"), whole);

  // (Standard error, a file here, is under the limit too: 100 bytes hold the
  // message, not the header.)
  r = command::run(with(args, {"--beta4=0.1"}), s.dir, Extras{{}, 100});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nucdef-surface: cannot write t.csv: File too large\n");
  EXPECT_EQ(slurp(s / "t.csv"), whole);
  EXPECT_EQ(names(s.dir), (std::vector<std::string>{"t.csv", "t.csv.manifest"}));
}

// Rows edited in a table to resume, as the probe edited them, are refused
// with the line and the column; the table is left as it was.
TEST(Files, EditedRowsAreNotResumed) {
  Scratch s;
  const std::vector<std::string> args = {"238U", "--beta2=0:0.5:0.1", "-o", "t.csv"};
  ASSERT_EQ(command::run(args, s.dir).status, 0);
  const std::string whole = slurp(s / "t.csv");
  const size_t row3 = [&] {
    size_t at = 0;
    for (int k = 0; k < 3; ++k) at = whole.find('\n', at) + 1;
    return at;
  }();
  const size_t e_at = whole.find(',', whole.find(",0,0,0,0,", row3) + 8) + 1;  // E of row 3
  const size_t e_end = whole.find(',', e_at);
  for (const char* value : {"nan", "1e+308", "-2113.5"}) {
    const std::string table = whole.substr(0, e_at) + value + whole.substr(e_end, whole.find('\n', e_at) + 1 - e_end);
    spit(s / "t.csv", table);
    const Result r = command::run(with(args, {"--resume"}), s.dir);
    EXPECT_EQ(r.status, 2) << value;
    EXPECT_NE(r.err.find("t.csv line 4: E "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the row was edited or damaged; not resumed"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(s / "t.csv"), table);
  }
}
