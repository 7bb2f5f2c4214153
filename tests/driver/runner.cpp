#include "runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {
void spit(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}
}  // namespace

RunResult run_nucdef(const std::string& params, const std::string& input, bool write_params) {
  char tmpl[] = "/tmp/nucdef-run-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  if (write_params) spit(dir + "/DENSPARA.SKM", params);
  spit(dir + "/input", input);
  const std::string cmd = "cd " + dir + " && " + NUCDEF_BINARY + " <input >stdout 2>stderr";
  const int rc = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(dir + "/stdout");
  r.err = slurp(dir + "/stderr");
  r.result = slurp(dir + "/RESULT.DAT");
  std::system(("rm -rf " + dir).c_str());
  return r;
}
