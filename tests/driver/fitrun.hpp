// Runs the nucdef-fit executable with given arguments and collects its exit
// status and output.
#pragma once

#include <string>
#include <vector>

struct FitRun {
  int status = -1;   // exit status (-1 when it did not exit normally)
  std::string out;   // standard output
  std::string err;   // standard error
};

FitRun run_fit(const std::vector<std::string>& args);
