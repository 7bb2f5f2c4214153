// What the commands that run on a cluster of processes (nucdef-surface,
// nucdef-search, nucdef-chart) share around their own work: the two
// exceptions that end a command with a status of its own, the reading of a
// CLI11 command line, and main()'s frame — the cluster (MPI ranks when an
// MPI launcher started the process, else one process), the subcommand
// "merge", the message on standard error and the exit status:
//   0  done, or --help / --version (their text on standard output);
//   1  a computation failed;
//   2  bad input, a file that cannot be read or written;
//   a failed peer's status in an MPI job (the peer reported it).
// Header-only: NUCDEF_MPI is a definition of the command's own build.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cluster.hpp"
#include "input.hpp"
#include "output.hpp"
#include "printable.hpp"
#include "surface_setup.hpp"

// Bad input, an unreadable or unwritable file: exit status 2.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --help and --version: the text on standard output, then exit status 0.
struct EarlyExit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses a command line with CLI11: --help and --version become EarlyExit,
// errors Failure.
inline void parse_command_line(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      std::ostringstream out, err;
      app.exit(e, out, err);
      throw EarlyExit(out.str());
    }
    throw Failure(std::string(e.what()) + " (see --help)");
  }
}

// The command's work: `run` for its own arguments, `merge` for "PROGRAM
// merge ARGS..." (argv[0] is then "merge"); each returns the exit status or
// throws.
using CommandPart = std::function<int(int argc, char** argv, Cluster& cluster)>;

// main() of such a command.
inline int cluster_command_main(int argc, char** argv, const char* program, const CommandPart& run,
                                const CommandPart& merge) {
  auto status_of = [](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const EarlyExit&) {
      return 0;
    } catch (const Failure&) {
      return 2;
    } catch (const OutputError&) {  // a file that cannot be written
      return 2;
    } catch (const InputError&) {
      return 2;
    } catch (const SurfaceSetupError&) {
      return 2;
    } catch (const PeerFailed& p) {
      return p.status;
    } catch (...) {
      return 1;
    }
  };
  ignore_file_size_signal();  // a file-size limit is a write error, reported
  std::unique_ptr<Cluster> cluster;
#ifdef NUCDEF_MPI
  if (started_by_mpi_launcher()) cluster = make_mpi_cluster(argc, argv, status_of);
#endif
  if (!cluster) cluster = make_single_process(status_of);
  int status = 0;
  try {
    status = argc > 1 && std::string_view(argv[1]) == "merge" ? merge(argc - 1, argv + 1, *cluster)
                                                              : run(argc, argv, *cluster);
  } catch (const PeerFailed& e) {
    status = e.status;  // reported by the process that failed
  } catch (const EarlyExit& e) {
    std::fputs(e.what(), stdout);
    status = 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, printable(e.what()).c_str());
    status = status_of(std::current_exception());
  } catch (...) {
    std::fprintf(stderr, "%s: an unknown failure\n", program);
    status = 1;
  }
  // A failure that the other ranks did not take part in would leave them
  // waiting: end them all.
  if (status != 0 && cluster->size() > 1 && !cluster->failure_agreed()) cluster->abort(status);
  return status;
}
