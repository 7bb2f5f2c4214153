// Running nucdef-surface from the tests: in a scratch directory, with its
// standard output and error captured, or in the background to be killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace command {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The lines of a text: its newline characters.
inline size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// `args` followed by `more`.
inline std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

// A fresh scratch directory, removed with the object.
struct Scratch {
  fs::path dir;
  Scratch() {
    char tmpl[] = "/tmp/nucdef-surface-test.XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Scratch() { fs::remove_all(dir); }
  fs::path operator/(const std::string& name) const { return dir / name; }
};

// What else a run may get: variables added to its environment (NAME=VALUE)
// and a file-size limit (SIGXFSZ then at its default action: the program
// must turn the limit into a write error itself).
struct Extras {
  std::vector<std::string> env;
  long long file_size_limit = -1;
};

// Starts `program` with `args` in `cwd`, standard input empty, output and
// error to files there; returns the process id.
inline pid_t start_program(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                           const std::string& tag, const Extras& extras = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    for (const std::string& e : extras.env) ::putenv(const_cast<char*>(e.c_str()));
    if (extras.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit lim{static_cast<rlim_t>(extras.file_size_limit), static_cast<rlim_t>(extras.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(127);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open((tag + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((tag + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    copy.insert(copy.begin(), program);
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// nucdef-surface with `args` (see start_program).
inline pid_t start(const std::vector<std::string>& args, const fs::path& cwd, const std::string& tag) {
  return start_program(NUCDEF_SURFACE_BINARY, args, cwd, tag);
}

inline int wait_for(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

inline Result run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                          const Extras& extras = {}) {
  Result r;
  r.status = wait_for(start_program(program, args, cwd, ".run", extras));
  r.out = slurp(cwd / ".run.stdout");
  r.err = slurp(cwd / ".run.stderr");
  fs::remove(cwd / ".run.stdout");
  fs::remove(cwd / ".run.stderr");
  return r;
}

inline Result run(const std::vector<std::string>& args, const fs::path& cwd, const Extras& extras = {}) {
  return run_program(NUCDEF_SURFACE_BINARY, args, cwd, extras);
}

}  // namespace command
