/*
 * Runs the nucdef-fit executable in a forked child, with stdout and stderr sent to files in a
 * fresh temporary directory and stdin from /dev/null. It waits for the child, reads both files
 * into a FitRun, then removes them and the directory.
 */
#include "fitrun.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runner.hpp"

FitRun run_fit(const std::vector<std::string>& args) {
  char tmpl[] = "/tmp/nucdef-fit-run-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  std::vector<char*> argv;
  std::string prog = NUCDEF_FIT_BINARY;
  argv.push_back(prog.data());
  // execv needs non-const char pointers, so the arguments are copied into strings that stay alive
  // until the exec.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  FitRun r;
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: no shell between, so arguments arrive as given.
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fi = open("/dev/null", O_RDONLY);
    // A failed redirection ends the child with status 127 before anything runs.
    if (fo < 0 || fe < 0 || fi < 0 || dup2(fo, 1) < 0 || dup2(fe, 2) < 0 || dup2(fi, 0) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  // If fork fails or the child is killed by a signal, status keeps its default of -1.
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.out = slurp(out);
  r.err = slurp(err);
  unlink(out.c_str());
  unlink(err.c_str());
  rmdir(dir.c_str());
  return r;
}
