// Both programs against the faults of the system around them: full disks,
// size limits, read errors, files that are not files, closed standard
// streams.  Each fault ends the run with one message naming the file and
// the system's reason and exit status 2, never with a wrong or lost result
// reported as success.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runner.hpp"

namespace {

const std::string kData = std::string(NUCDEF_SOURCE_DIR) + "/tests/driver/data/";
constexpr size_t kHeaderBytes = 267;  // the six header lines
constexpr size_t kRowBytes = 68;      // a row and its line feed

const std::vector<std::string> kPreload = {"LD_PRELOAD=" NUCDEF_FAULTSHIM,
                                           "ASAN_OPTIONS=verify_asan_link_order=0"};

struct NucdefFault {
  const char* what;
  std::function<void(const std::string& dir)> prepare;  // makes the working directory
  std::function<void(RunSpec&)> fault;
  std::string err;
  size_t result_bytes;  // the pinned report's first bytes RESULT.DAT keeps
  bool console_follows; // standard output shows the prompt and what RESULT.DAT keeps
  bool result_opened = true;  // false: stopped before RESULT.DAT was touched
};

void lead_params(const std::string& dir) {
  spit(dir + "/DENSPARA.SKM", slurp(kData + "lead208.SKM"));
}

}  // namespace

// nucdef on the pinned lead-208 file, one fault at a time.
TEST(Faults, NucdefStopsWithTheSystemsReason) {
  const std::string pinned = slurp(kData + "lead208.RESULT.DAT");
  ASSERT_EQ(pinned.size(), kHeaderBytes + 11 * kRowBytes);
  const NucdefFault cases[] = {
      {"standard output on a full device", lead_params, [](RunSpec& s) { s.stdout_to = "/dev/full"; },
       "nucdef: cannot write standard output: No space left on device\n", 0, false},
      {"RESULT.DAT a link to a full device",
       [](const std::string& d) {
         lead_params(d);
         ASSERT_EQ(symlink("/dev/full", (d + "/RESULT.DAT").c_str()), 0);
       },
       [](RunSpec&) {}, "nucdef: cannot write RESULT.DAT: No space left on device\n", 0, false},
      // The limit falls inside the fourth row: RESULT.DAT keeps three whole
      // rows, not half of the fourth.
      {"a file-size limit in the middle of the scan", lead_params,
       [](RunSpec& s) { s.file_size_limit = kHeaderBytes + 3 * kRowBytes + 30; },
       "nucdef: cannot write RESULT.DAT: File too large\n", kHeaderBytes + 3 * kRowBytes, true},
      // Reads of 221 bytes: the third one, which fails, would have begun
      // right after "6." of R_p = 6.8356.
      {"a read error inside the record's R_p", lead_params,
       [](RunSpec& s) {
         s.env = kPreload;
         s.env.push_back("NUCDEF_FAULT_READ=DENSPARA.SKM:3:221");
       },
       "nucdef: DENSPARA.SKM, line 5: read error: Input/output error\n", kHeaderBytes, true},
      // A parameter file that cannot be read stops the run before the
      // prompt, and an earlier RESULT.DAT stays as it was.
      {"no parameter file", [](const std::string&) {}, [](RunSpec&) {},
       "nucdef: cannot open DENSPARA.SKM: No such file or directory\n", 0, false, false},
      {"a directory for the parameter file",
       [](const std::string& d) { ASSERT_EQ(mkdir((d + "/DENSPARA.SKM").c_str(), 0755), 0); },
       [](RunSpec&) {}, "nucdef: cannot read DENSPARA.SKM: it is a directory\n", 0, false, false},
      // With no writer the open of a FIFO would wait for ever.
      {"a FIFO for the parameter file",
       [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/DENSPARA.SKM").c_str(), 0644), 0); },
       [](RunSpec& s) { s.timeout_seconds = 60; },
       "nucdef: cannot read DENSPARA.SKM: not a regular file (a FIFO)\n", 0, false, false},
      {"a device for the parameter file",
       [](const std::string& d) { ASSERT_EQ(symlink("/dev/null", (d + "/DENSPARA.SKM").c_str()), 0); },
       [](RunSpec&) {}, "nucdef: cannot read DENSPARA.SKM: not a regular file (a character device)\n", 0,
       false, false},
      // A closed descriptor is never reused for a file: the parameter file
      // is not read as the console, the report not written over a stream.
      {"standard input closed", lead_params, [](RunSpec& s) { s.close_stdin = true; },
       "nucdef: console input, line 1: read error: Bad file descriptor\n", 0, true},
      {"standard output closed", lead_params, [](RunSpec& s) { s.close_stdout = true; },
       "nucdef: cannot write standard output: Bad file descriptor\n", 0, false},
      // nucdef > RESULT.DAT: two writers of one file would interleave their
      // bytes; the run stops before either writes.
      {"standard output into RESULT.DAT", lead_params, [](RunSpec& s) { s.stdout_to = s.dir + "/RESULT.DAT"; },
       "nucdef: RESULT.DAT and standard output are the same file\n", 0, false, false},
  };
  for (const NucdefFault& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = scratch_dir();
    c.prepare(dir);
    if (!c.result_opened) spit(dir + "/RESULT.DAT", "an earlier report\n");
    RunSpec spec;
    spec.argv = {NUCDEF_BINARY};
    spec.dir = dir;
    spec.input = "208 82\n";
    c.fault(spec);
    const RunResult r = run_program(spec);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    struct stat st;
    if (lstat((dir + "/RESULT.DAT").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      const std::string result = slurp(dir + "/RESULT.DAT");
      EXPECT_EQ(result, c.result_opened ? pinned.substr(0, c.result_bytes) : "an earlier report\n");
      if (c.console_follows) {
        EXPECT_EQ(r.out, kPrompt + result);
      }
    }
    remove_tree(dir);
  }
}

// RESULT.DAT a link to the parameter file: replacing it would destroy the
// table being read; the run stops before it writes anything.
TEST(Faults, ResultIsNeverTheParameterFile) {
  const std::string dir = scratch_dir();
  lead_params(dir);
  ASSERT_EQ(symlink("DENSPARA.SKM", (dir + "/RESULT.DAT").c_str()), 0);
  RunSpec spec;
  spec.argv = {NUCDEF_BINARY};
  spec.dir = dir;
  spec.input = "208 82\n";
  const RunResult r = run_program(spec);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nucdef: RESULT.DAT and DENSPARA.SKM are the same file\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(slurp(dir + "/DENSPARA.SKM"), slurp(kData + "lead208.SKM"));
  remove_tree(dir);
}

// With standard error closed the run is the same; a message it cannot give
// is not written into RESULT.DAT in its place, and the status still tells.
TEST(Faults, ClosedStandardErrorTakesNoFilesPlace) {
  const std::string pinned = slurp(kData + "lead208.RESULT.DAT");
  const std::string dir = scratch_dir();
  lead_params(dir);
  RunSpec spec;
  spec.argv = {NUCDEF_BINARY};
  spec.dir = dir;
  spec.input = "208 82\n";
  spec.close_stderr = true;
  RunResult r = run_program(spec);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(slurp(dir + "/RESULT.DAT"), pinned);
  EXPECT_EQ(r.out, kPrompt + pinned);

  spit(dir + "/DENSPARA.SKM", "c1\nc2\nc3\nc4\n208 82 126 0 6.8 0.46 6.9 0 0 0\n");
  r = run_program(spec);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(slurp(dir + "/RESULT.DAT"), pinned.substr(0, kHeaderBytes));
  remove_tree(dir);
}

// nucdef-fit: its record on a full standard output, and an append whose
// copy exceeds a file-size limit; the file stays as it was, no copy or lock
// file is left.
TEST(Faults, FitStopsWithTheSystemsReason) {
  RunSpec spec;
  spec.argv = {NUCDEF_FIT_BINARY, "16", "8"};
  spec.stdin_from = "/dev/null";
  spec.stdout_to = "/dev/full";
  RunResult r = run_program(spec);
  EXPECT_EQ(r.status, 2);
  ASSERT_GE(r.err.size(), 2u);
  EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
            "nucdef-fit: cannot write standard output: No space left on device\n");

  const std::string dir = scratch_dir();
  const std::string file = dir + "/P";
  std::string before = "c1\nc2\nc3\nc4\n";
  while (before.size() < 2000) before += "    40.    20.    20.   0.3971   3.8590   0.3907   3.8212\n";
  spit(file, before);
  spec.argv = {NUCDEF_FIT_BINARY, "16", "8", file};
  spec.stdout_to.clear();
  spec.file_size_limit = static_cast<long long>(before.size()) + 20;
  r = run_program(spec);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
            "nucdef-fit: cannot write " + file + ": File too large\n");
  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"P"});
  remove_tree(dir);
}

// A file system that is really full: a small tmpfs, filled up.  Mounting
// needs privileges (CI runs as root); without them the test is skipped.
TEST(Faults, FullFileSystem) {
  const std::string dir = scratch_dir();
  if (std::system(("mount -t tmpfs -o size=64k nucdef-test '" + dir + "' 2>/dev/null").c_str()) != 0) {
    remove_tree(dir);
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  lead_params(dir);
  const std::string params = dir + "/P";
  const std::string before = slurp(kData + "lead208.SKM");
  spit(params, before);
  // Fill what is left.
  std::system(("dd if=/dev/zero of='" + dir + "/fill' bs=4096 2>/dev/null").c_str());

  RunSpec spec;
  spec.argv = {NUCDEF_BINARY};
  spec.dir = dir;
  spec.input = "208 82\n";
  RunResult r = run_program(spec);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nucdef: cannot write RESULT.DAT: No space left on device\n");
  EXPECT_EQ(slurp(dir + "/RESULT.DAT"), "");

  r = run_fit({"16", "8", params});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
            "nucdef-fit: cannot write " + params + ": No space left on device\n");
  EXPECT_EQ(slurp(params), before);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"DENSPARA.SKM", "P", "RESULT.DAT", "fill"}));

  EXPECT_EQ(std::system(("umount '" + dir + "'").c_str()), 0);
  remove_tree(dir);
}
