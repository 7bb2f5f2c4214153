// Runs the nucdef executable in a scratch directory with a given parameter
// file and console input, and collects what it wrote.
#pragma once

#include <string>

struct RunResult {
  int status = -1;      // exit status
  std::string out;      // standard output
  std::string err;      // standard error
  std::string result;   // RESULT.DAT
};

// `params` is written to DENSPARA.SKM unless `write_params` is false.
RunResult run_nucdef(const std::string& params, const std::string& input, bool write_params = true);

std::string slurp(const std::string& path);
