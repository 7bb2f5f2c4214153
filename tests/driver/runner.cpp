/*
 * Runs the programs under test as child processes and provides scratch-file helpers around them.
 * run_program writes the input to a scratch directory, forks, wires the child's standard streams
 * to that file and to two pipes, applies the requested faults and limits, and execs the program
 * without a shell. The parent drains both pipes under a timeout, then collects the exit status or
 * the signal. run_nucdef and run_fit build a RunSpec for each binary; run_nucdef also reads back
 * RESULT.DAT before deleting its directory.
 */
#include "runner.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string scratch_dir() {
  char tmpl[] = "/tmp/nucdef-test-XXXXXX";
  // mkdtemp fills in the X's in place, so the result is copied into a std::string before tmpl goes
  // out of scope.
  return mkdtemp(tmpl);
}

void remove_tree(const std::string& dir) {
  // The prefix check restricts the recursive delete to directories named the way scratch_dir makes
  // them.
  if (dir.rfind("/tmp/nucdef-test-", 0) == 0) std::system(("rm -rf '" + dir + "'").c_str());
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  // readdir returns names in no fixed order, so sorting makes comparisons against expected lists
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const std::string& path) {
  struct stat st;
  // The 07777 mask keeps the permission bits plus the setuid, setgid and sticky bits and drops the
  // file-type bits.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

namespace {

// Reads both pipes to their ends, so that neither can fill up and stall the
// child; kills the child when it has not closed them after `timeout`
// seconds.
void drain(pid_t pid, int timeout, int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_ends = 2;
  char buf[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  while (open_ends > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The poll wait shrinks as the deadline nears; once the deadline has passed, poll gets a wait
    // of 0, and a return with nothing ready then triggers the kill.
    const int ready = poll(fds, 2, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready == 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      // POLLHUP and POLLERR count as well as POLLIN, so the read sees end of file on a closed end.
      // An fd of -1 is ignored by poll.
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[k]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_ends;
      }
    }
  }
}

}  // namespace

RunResult run_program(const RunSpec& spec) {
  const std::string io = scratch_dir();
  const std::string in_path = spec.stdin_from.empty() ? io + "/stdin" : spec.stdin_from;
  if (spec.stdin_from.empty()) spit(in_path, spec.input);
  int out_pipe[2], err_pipe[2];
  RunResult r;
  // If a pipe cannot be made, the result keeps status -1 and no process runs.
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  // execv wants non-const char pointers, so the arguments are copied into args, which stays alive
  // until the exec.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: no shell between, so arguments arrive as given.
    close(out_pipe[0]);
    close(err_pipe[0]);
    const int fi = open(in_path.c_str(), O_RDONLY);
    const int fo = spec.stdout_to.empty() ? out_pipe[1] : open(spec.stdout_to.c_str(), O_WRONLY);
    // Exit status 127 marks a setup failure in the child.
    if (fi < 0 || fo < 0 || dup2(fi, 0) < 0 || dup2(fo, 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(127);
    for (int fd : {fi, fo, out_pipe[1], err_pipe[1]})
      if (fd > 2) close(fd);
    if (spec.close_stdin) close(0);
    if (spec.close_stdout) close(1);
    if (spec.close_stderr) close(2);
    if (chdir(spec.dir.c_str()) != 0) _exit(127);
    // putenv keeps the pointer into e rather than copying the string; that storage stays valid
    // here because exec follows.
    for (const std::string& e : spec.env) putenv(const_cast<char*>(e.c_str()));
    if (spec.file_size_limit >= 0) {
      // The programs themselves must turn the limit into a write error
      // (EFBIG): the signal keeps its default action, which ends a process.
      signal(SIGXFSZ, SIG_DFL);
      const rlimit lim{static_cast<rlim_t>(spec.file_size_limit), static_cast<rlim_t>(spec.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(127);
    }
    // execv takes argv[0] as a path and does no PATH search.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must close its write ends, or drain would never see end of file on the pipes.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Draining comes before waitpid, so a child blocked on a full pipe can still finish.
  if (pid > 0) drain(pid, spec.timeout_seconds, out_pipe[0], err_pipe[0], r.out, r.err);
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid) {
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  }
  remove_tree(io);
  return r;
}

std::string shipped_record(const std::string& a, const std::string& z) {
  std::istringstream in(slurp(std::string(NUCDEF_SOURCE_DIR) + "/data/DENSPARA.SKM"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string fa, fz;
    f >> fa >> fz;
    // Table entries carry a trailing dot, as in "208." and "82.". getline has already dropped the
    // line feed from the returned line.
    if (fa == a + "." && fz == z + ".") return line;
  }
  return "";
}

RunResult run_nucdef(const std::string& params, const std::string& input, bool write_params) {
  const std::string dir = scratch_dir();
  if (write_params) spit(dir + "/DENSPARA.SKM", params);
  RunSpec spec;
  spec.argv = {NUCDEF_BINARY};
  spec.dir = dir;
  spec.input = input;
  RunResult r = run_program(spec);
  // A missing RESULT.DAT reads back as an empty string.
  r.result = slurp(dir + "/RESULT.DAT");
  remove_tree(dir);
  return r;
}

RunResult run_fit(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  RunSpec spec;
  spec.argv = {NUCDEF_FIT_BINARY};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.stdin_from = "/dev/null";
  spec.env = env;
  return run_program(spec);
}
