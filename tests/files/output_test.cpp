// The output rules of files/: what an output may be, identities instead of
// names, whole replacement with nothing left behind, one lock per output,
// rows appended whole under a file-size limit, and messages safe for a
// terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input.hpp"
#include "output.hpp"
#include "printable.hpp"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path dir;
  Scratch() {
    char tmpl[] = "/tmp/nucdef-files-test.XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// What an output may be: a file, a new name, or through a link either; a
// device or FIFO only where a stream is allowed (opened at once, a FIFO
// nobody reads refused instead of waited for); never a directory or socket.
TEST(Output, WhatAnOutputMayBe) {
  Scratch s;
  spit(s / "file", "old");
  fs::create_directory(s / "dir");
  ASSERT_EQ(symlink("file", (s / "link").c_str()), 0);
  ASSERT_EQ(symlink("sub/new", (s / "dangling").c_str()), 0);
  fs::create_directory(s / "sub");
  ASSERT_EQ(symlink("/dev/null", (s / "null").c_str()), 0);
  ASSERT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (s / "sock").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    std::string name;
    OutputUse use;
    std::string path;     // where it is written, "" when refused
    std::string message;  // the refusal
  };
  const std::string dir = fs::canonical(s.dir).string();
  const std::vector<Case> cases = {
      {"file", OutputUse::file, dir + "/file", ""},
      {"new", OutputUse::file, dir + "/new", ""},
      {"link", OutputUse::file, dir + "/file", ""},
      {"dangling", OutputUse::file, dir + "/sub/new", ""},
      {"dir", OutputUse::stream, "", "it is a directory"},
      {"dir/", OutputUse::file, "", "it is a directory"},
      {"null", OutputUse::file, "", "not a regular file (a character device)"},
      {"null", OutputUse::stream, "/dev/null", ""},
      {"fifo", OutputUse::file, "", "not a regular file (a FIFO)"},
      {"fifo", OutputUse::stream, "", "a FIFO that no process reads"},
      {"sock", OutputUse::stream, "", "not a regular file (a socket)"},
      {"none/x", OutputUse::file, "", "directory " + s / "none" + ": No such file or directory"},
      {"file/x", OutputUse::file, "", "Not a directory"},
  };
  for (const Case& c : cases) {
    const std::string given = s / c.name;
    std::string got = message_of([&] {
      const OutputTarget t = check_output(given, c.use);
      EXPECT_EQ(t.path(), c.path) << c.name;
      EXPECT_EQ(t.is_stream(), c.name == "null" && c.use == OutputUse::stream);
    });
    if (c.message.empty()) {
      EXPECT_EQ(got, "") << c.name;
    } else {
      EXPECT_EQ(got, "cannot write " + given + ": " + c.message) << c.name;
    }
  }
  // A FIFO that a process reads is written straight through.
  const int reader = open((s / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    const OutputTarget t = check_output(s / "fifo", OutputUse::stream);
    ASSERT_TRUE(t.is_stream());
    Replacement r(t);
    r.write("through");
    r.commit();
  }
  char buf[16] = {};
  EXPECT_EQ(read(reader, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "through");
  close(reader);
  close(sock);
  // Nothing was created or changed by the checks.
  EXPECT_EQ(slurp(s / "file"), "old");
  EXPECT_TRUE(fs::is_empty(s / "sub"));
}

// Outputs against inputs and each other by identity: another spelling, a
// link, a hard link of a file, and one name still to be created, whatever
// way it is written; devices may be shared, standard streams among
// themselves too.
TEST(Output, SameFileByIdentityNotByName) {
  Scratch s;
  spit(s / "T.csv", "table");
  fs::create_directory(s / "d");
  ASSERT_EQ(symlink("T.csv", (s / "L").c_str()), 0);
  ASSERT_EQ(link((s / "T.csv").c_str(), (s / "H").c_str()), 0);
  struct Case {
    std::string first, second;
    bool same;
  };
  const std::vector<Case> cases = {
      {"T.csv", "./T.csv", true},  {"T.csv", "d/../T.csv", true}, {"T.csv", "L", true},
      {"T.csv", "H", true},        {"new", "d/../new", true},     {"new", "./new", true},
      {"T.csv", "T.csv.manifest", false}, {"new", "d/new", false},
  };
  for (const Case& c : cases) {
    FileSet outputs;
    outputs.add_output(s / c.first, OutputUse::file, "-o " + c.first);
    const std::string m = message_of([&] { outputs.add_output(s / c.second, OutputUse::stream, "--summary " + c.second); });
    EXPECT_EQ(m, c.same ? "--summary " + c.second + " and -o " + c.first + " are the same file" : "") << c.second;
    FileSet inputs;
    inputs.add_input(s / c.first, "the input " + c.first);
    const std::string i = message_of([&] { inputs.add_output(s / c.second, OutputUse::file, "-o " + c.second); });
    EXPECT_EQ(i.empty(), !c.same || c.first == "new") << c.second << ": " << i;
  }
  FileSet devices;
  devices.add_output("/dev/null", OutputUse::stream, "--summary /dev/null");
  devices.add_output_fd(open("/dev/null", O_WRONLY), "standard output");
  EXPECT_EQ(message_of([&] { devices.add_output("/dev/null", OutputUse::stream, "another"); }), "");
  // Standard output and standard error in one log file are the user's
  // choice; a named output that is that file is not.
  FileSet streams;
  const int log = open((s / "log").c_str(), O_WRONLY | O_CREAT, 0600);
  streams.add_output_fd(log, "standard output");
  streams.add_output_fd(log, "standard error");
  EXPECT_EQ(message_of([&] { streams.add_output(s / "log", OutputUse::file, "-o log"); }),
            "-o log and standard output are the same file");
  close(log);
}

// A replacement: the new contents whole, the old file's permissions, the
// link kept; an abandoned one leaves nothing; copies of dead writers go with
// the next replacement, those of live ones stay.
TEST(Output, ReplacementIsWholeAndLeavesNothing) {
  Scratch s;
  spit(s / "f", "old");
  chmod((s / "f").c_str(), 0640);
  ASSERT_EQ(symlink("f", (s / "l").c_str()), 0);
  {
    const OutputTarget t = check_output(s / "l", OutputUse::file);
    Replacement r(t);
    r.write("new ");
    r.write("contents");
    EXPECT_EQ(slurp(s / "f"), "old");
    r.commit();
  }
  EXPECT_EQ(slurp(s / "f"), "new contents");
  EXPECT_EQ(fs::status(s / "f").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_TRUE(fs::is_symlink(s / "l"));
  {
    const OutputTarget t = check_output(s / "f", OutputUse::file);
    Replacement r(t);
    r.write("never");
  }
  EXPECT_EQ(slurp(s / "f"), "new contents");
  EXPECT_EQ(s.names(), (std::vector<std::string>{"f", "l"}));

  // A copy of a killed writer (no lock on it), a live writer's (locked),
  // and names that only look alike.
  spit(s / ".f.tmp-dead01", "half");
  spit(s / ".f.tmp-live01", "half");
  spit(s / ".f.tmp-toolong", "not a copy");
  spit(s / ".g.tmp-dead02", "another file's");
  const int live = open((s / ".f.tmp-live01").c_str(), O_RDONLY);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  {
    const OutputTarget t = check_output(s / "f", OutputUse::file);
    Replacement r(t);
    r.write("again");
    r.commit();
  }
  close(live);
  EXPECT_EQ(s.names(), (std::vector<std::string>{".f.tmp-live01", ".f.tmp-toolong", ".g.tmp-dead02", "f", "l"}));

  // A table and its manifest together; a new pair gets 0666 less the umask.
  const mode_t mask = umask(022);
  {
    const OutputTarget table = check_output(s / "t", OutputUse::file);
    const OutputTarget manifest = check_output(s / "t.manifest", OutputUse::file);
    Replacement a(table), b(manifest);
    a.write("rows");
    b.write("what made them");
    commit_together(a, b);
  }
  umask(mask);
  EXPECT_EQ(slurp(s / "t"), "rows");
  EXPECT_EQ(slurp(s / "t.manifest"), "what made them");
  EXPECT_EQ(fs::status(s / "t").permissions() & fs::perms::all, fs::perms(0644));
}

// One lock per output: a second taker that does not wait is refused; the
// lock file goes with the lock; one left by a dead holder is taken over; a
// FIFO in its place is refused, not waited on.
TEST(Output, OneLockPerOutput) {
  Scratch s;
  const OutputTarget t = check_output(s / "t.csv", OutputUse::file);
  {
    const OutputLock held(t, false);
    EXPECT_EQ(held.path(), fs::canonical(s.dir).string() + "/.t.csv.lock");
    EXPECT_EQ(message_of([&] { OutputLock again(t, false); }),
              s / "t.csv" + " is in use: another run holds its lock " + held.path());
    // Another process sees it held too.
    const pid_t pid = fork();
    if (pid == 0) _exit(message_of([&] { OutputLock other(t, false); }).find("is in use") != std::string::npos ? 0 : 1);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  EXPECT_EQ(s.names(), std::vector<std::string>{});
  spit(s / ".t.csv.lock", "");
  { const OutputLock taken(t, false); }
  EXPECT_EQ(s.names(), std::vector<std::string>{});
  ASSERT_EQ(mkfifo((s / ".t.csv.lock").c_str(), 0600), 0);
  EXPECT_NE(message_of([&] { OutputLock fifo(t, true); }).find("not a regular file (a FIFO)"), std::string::npos);
}

// Under a file-size limit (SIGXFSZ ignored, as the commands do) a row that
// does not fit is an error, "File too large", and the file keeps only whole
// rows.
TEST(Output, FileSizeLimitIsAWriteErrorAndRowsStayWhole) {
  Scratch s;
  const std::string path = s / "rows";
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    ignore_file_size_signal();
    const rlimit lim{100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    AppendingFile out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), "rows", true);
    const std::string row(30, 'x');
    std::string m;
    try {
      for (int k = 0; k < 10; ++k) out.append(row + "\n");
    } catch (const OutputError& e) {
      m = e.what();
    }
    _exit(m == "cannot write rows: File too large" ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(slurp(path), std::string(3 * 31, 'x').replace(30, 1, "\n").replace(61, 1, "\n").replace(92, 1, "\n"));
}

// Input quoted in messages: printable text and UTF-8 stay, terminal control
// (escape sequences, C1 controls) and malformed bytes are shown as \xNN.
TEST(Output, PrintableMessages) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain words, 'quoted': 1e+308", "plain words, 'quoted': 1e+308"},
      {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
      {"\x7f", "\\x7F"},
      {"β2 Zürich ✓ 𝛽", "β2 Zürich ✓ 𝛽"},
      {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},  // C1 CSI
      {"\xff\xfe", "\\xFF\\xFE"},
      {"\xe2\x82", "\\xE2\\x82"},          // cut short
      {"\xc0\xaf", "\\xC0\\xAF"},          // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"}, // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

// Lines of a file read back: each with whether a line feed ended it; a line
// beyond the limit is refused, so memory stays bounded.
TEST(Input, LinesAreBounded) {
  Scratch s;
  spit(s / "t", "a\n\nlonger line\nlast");
  const UniqueFd fd = open_regular_input(s / "t", "t");
  LineReader in(fd.get(), "t", 11);
  std::string line;
  bool term = false;
  std::vector<std::pair<std::string, bool>> got;
  while (in.next(line, term)) got.emplace_back(line, term);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"a", true}, {"", true}, {"longer line", true}, {"last", false}}));
  EXPECT_EQ(in.offset(), 19u);
  spit(s / "long", std::string(200000, 'x'));
  const UniqueFd lfd = open_regular_input(s / "long", "long");
  LineReader long_in(lfd.get(), "long", 4096);
  EXPECT_EQ(message_of([&] { long_in.next(line, term); }), "long line 1: longer than 4096 bytes");
  ASSERT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(message_of([&] { open_regular_input(s / "fifo", "fifo"); }), "cannot read fifo: not a regular file (a FIFO)");
  EXPECT_EQ(message_of([&] { open_regular_input("/dev/zero", "/dev/zero"); }),
            "cannot read /dev/zero: not a regular file (a character device)");
  lseek(lfd.get(), 0, SEEK_SET);
  EXPECT_EQ(message_of([&] { read_whole(lfd.get(), 1000, "long"); }), "long is larger than 1000 bytes");
}
