// Runs the programs as a user would: in a working directory, with given
// standard input and environment, and with the faults a user's system can
// show (standard streams closed or on /dev/full, a file-size limit), and
// collects their exit status, both output streams and RESULT.DAT.
#pragma once

#include <string>
#include <vector>

struct RunResult {
  int status = -1;      // exit status, -1 when the process did not exit
  int signal = 0;       // the signal that ended it, 0 when it exited
  std::string out;      // standard output
  std::string err;      // standard error
  std::string result;   // RESULT.DAT of the working directory (run_nucdef only)
};

struct RunSpec {
  std::vector<std::string> argv;  // the program and its arguments, without a shell
  std::string dir = ".";          // working directory
  std::string input;              // standard input
  std::string stdin_from;         // a path to read standard input from instead
  std::string stdout_to;          // a path to write standard output to instead ("/dev/full")
  bool close_stdin = false, close_stdout = false, close_stderr = false;
  std::vector<std::string> env;   // NAME=VALUE added to the environment
  long long file_size_limit = -1; // RLIMIT_FSIZE when >= 0 (SIGXFSZ at its default action)
  int timeout_seconds = 600;      // then the process is killed (a hang shows as SIGKILL)
};

RunResult run_program(const RunSpec& spec);

// The lines a parameter file opens with (the reader passes over four), and
// nucdef's prompt for the nucleus.
inline const std::string kLeading = "c1\nc2\nc3\nc4\n";
inline const std::string kPrompt = " INPUT : A, Z (mass and charge number of nucleus)\n";

// nucdef in a scratch directory that holds `params` as DENSPARA.SKM (unless
// `write_params` is false), with `input` on standard input.
RunResult run_nucdef(const std::string& params, const std::string& input, bool write_params = true);

// nucdef-fit with the given arguments, standard input on /dev/null.
RunResult run_fit(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// The line of the shipped parameter table that starts with A and Z ("208",
// "82"), without its line feed; empty when there is none.
std::string shipped_record(const std::string& a, const std::string& z);

// A new empty directory under /tmp; remove_tree removes it with everything in it.
std::string scratch_dir();
void remove_tree(const std::string& dir);

std::string slurp(const std::string& path);
void spit(const std::string& path, const std::string& text);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> entries(const std::string& dir);

// The permission bits of a file (after symbolic links), 0 when it is missing.
unsigned mode_of(const std::string& path);
