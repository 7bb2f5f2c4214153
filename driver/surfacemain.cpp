// nucdef-surface: deformation energy surfaces of many nuclei, as a table.
//
//   nucdef-surface [options] NUCLEUS...
//
// For every nucleus and every point of the grid beta2 x beta3 x ... x beta6,
// the energy of nucdef's functional with the radii refitted to the spherical
// normalisation (surface/point.hpp), one CSV row each, in a fixed order, on
// all cores; a summary of ground states and saddles; resumable after an
// interruption.  See the README section and --help.
//
// Exit status: 0 done; 1 a point could not be computed (the rows before it
// are in the table); 2 bad input, a file that cannot be read or written, or a
// table that does not belong to these arguments (one line on stderr; no
// output created or changed when the input is bad).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "executor.hpp"
#include "fit.hpp"
#include "freeread.hpp"
#include "grid.hpp"
#include "params.hpp"
#include "nuclide.hpp"
#include "run.hpp"
#include "shape.hpp"
#include "state.hpp"
#include "summary.hpp"
#include "table.hpp"

namespace {

constexpr const char* kProgram = "nucdef-surface";
constexpr const char* kVersion = "nucdef-surface 1.0";
constexpr size_t kMaxPoints = 1000000;
// Every shape must stay inside the model's 40 fm region with 20
// diffusenesses of its surface to spare (exp(-20) of the central density).
constexpr double kSurfaceMargin = 20.0;
// nucdef-fit's range of mass numbers.
constexpr int kFitMinA = 2, kFitMaxA = 400;

// Bad input, an unreadable or unwritable file: exit status 2.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::vector<std::string> nuclei;
  std::string params;
  std::string beta[5] = {"-0.5:0.5:0.1", "0", "0", "0", "0"};
  std::string output, summary;
  int jobs = 0;
  bool resume = false, force = false, shell = false;
};

std::string system_reason() { return std::strerror(errno); }

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// ---- The parameter file -------------------------------------------------

// Every record of a parameter file, in file order (the reader and its
// checks are nucdef's own, driver/params.hpp).
std::vector<DensityRecord> read_parameter_file(const std::string& path) {
  std::FILE* fp = nullptr;
  try {
    fp = open_parameter_file(path, path);
    TextUnit u;
    u.fp = fp;
    u.name = path;
    std::vector<DensityRecord> records = read_density_records(u);
    std::fclose(fp);
    return records;
  } catch (const ReadError& e) {
    if (fp) std::fclose(fp);
    throw Failure(e.what());
  }
}

void check_record(const std::string& path, const DensityRecord& r) {
  try {
    check_density_record(path, r);
  } catch (const ReadError& e) {
    throw Failure(e.what());
  }
}

// ---- Nuclei ------------------------------------------------------------

Nuclide nuclide_of(const std::string& text, const std::string& where) {
  Nuclide n;
  std::string why;
  if (!parse_nuclide(text, n, why)) throw Failure(where + "'" + text + "': " + why);
  return n;
}

// The nuclei of the arguments: A:Z, element forms, "table", @FILE.
std::vector<Nuclide> expand_nuclei(const std::vector<std::string>& args, const std::string& params_path,
                                   const std::vector<DensityRecord>& records) {
  std::vector<Nuclide> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "table") {
      for (const DensityRecord& r : records) {
        check_record(params_path, r);
        if (r.A != std::trunc(r.A) || r.Z != std::trunc(r.Z))
          throw Failure(params_path + ", line " + std::to_string(r.line) + ": expected whole numbers A and Z, found A = " +
                        shortest(r.A) + ", Z = " + shortest(r.Z));
        out.push_back(Nuclide{static_cast<int>(r.A), static_cast<int>(r.Z)});
      }
    } else if (!a.empty() && a[0] == '@') {
      const std::string path = a.substr(1);
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) throw Failure("cannot open " + path + ": " + system_reason());
      if (!S_ISREG(st.st_mode)) throw Failure("cannot read " + path + ": not a regular file");
      std::ifstream in(path);
      if (!in) throw Failure("cannot open " + path + ": " + system_reason());
      std::string line;
      for (long lineno = 1; std::getline(in, line); ++lineno) {
        line = line.substr(0, line.find('#'));
        const size_t b = line.find_first_not_of(" \t\r"), e = line.find_last_not_of(" \t\r");
        if (b == std::string::npos) continue;
        const std::string token = line.substr(b, e - b + 1);
        const std::string where = path + ", line " + std::to_string(lineno) + ": ";
        if (token.find_first_of(" \t") != std::string::npos)
          throw Failure(where + "expected one nucleus a line, found '" + token + "'");
        out.push_back(nuclide_of(token, where));
      }
      if (in.bad()) throw Failure("cannot read " + path + ": " + system_reason());
    } else {
      out.push_back(nuclide_of(a, "argument " + std::to_string(i + 1) + " "));
    }
  }
  if (out.empty()) throw Failure("no nuclei given");
  return out;
}

// ---- Output ------------------------------------------------------------

// Writes all of `data` to fd, or fails naming the file and the reason.
void write_all(int fd, const std::string& data, const std::string& name) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot write " + name + ": " + system_reason());
    }
    done += static_cast<size_t>(n);
  }
}

// Replaces `path` by a file holding `text`: written beside it, flushed and
// renamed over it, so that it is never seen half written.
void replace_file(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) throw Failure("cannot create " + tmp + ": " + system_reason());
  try {
    write_all(fd, text, tmp);
    if (::fsync(fd) != 0) throw Failure("cannot write " + tmp + ": " + system_reason());
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string why = system_reason();
    ::unlink(tmp.c_str());
    throw Failure("cannot write " + path + ": " + why);
  }
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void check_writable_directory(const std::string& path) {
  const std::string dir = directory_of(path);
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    throw Failure("cannot write " + path + ": " + dir + ": " + system_reason());
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw Failure("cannot write " + path + ": it is a directory");
}

// Progress on a terminal: points done of total, rate, time left; none when
// standard error is not a terminal, or when the table itself goes to the
// same terminal.
class Progress {
 public:
  Progress(size_t done, size_t total, bool table_on_stdout)
      : tty_(::isatty(STDERR_FILENO) == 1 && !(table_on_stdout && ::isatty(STDOUT_FILENO) == 1)),
        done0_(done), total_(total), start_(clock::now()), last_(start_) {}
  void update(size_t done) {
    if (!tty_) return;
    const auto now = clock::now();
    if (now - last_ < std::chrono::milliseconds(250) && done < total_) return;
    last_ = now;
    const double secs = std::chrono::duration<double>(now - start_).count();
    const double rate = secs > 0.0 ? static_cast<double>(done - done0_) / secs : 0.0;
    char line[160];
    if (rate > 0.0) {
      const long left = std::lround(static_cast<double>(total_ - done) / rate);
      std::snprintf(line, sizeof line, "\r\033[K%s: %zu of %zu points, %.1f points/s, %ld:%02ld:%02ld left",
                    kProgram, done, total_, rate, left / 3600, left / 60 % 60, left % 60);
    } else {
      std::snprintf(line, sizeof line, "\r\033[K%s: %zu of %zu points", kProgram, done, total_);
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    shown_ = true;
  }
  // A line of its own above the progress line.
  void message(const std::string& text) {
    if (shown_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    std::fflush(stderr);
    shown_ = false;
  }
  void finish() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  using clock = std::chrono::steady_clock;
  bool tty_, shown_ = false;
  size_t done0_, total_;
  clock::time_point start_, last_;
};

// The line for a nucleus whose rows are all in the table.
std::string nucleus_line(const SurfaceRun& run, size_t k, double e_sph, const std::vector<double>& energy) {
  const Landscape land = find_landscape(run.grid, energy);
  // With the shell correction the energies are E_tot, E_tot_sph that of the sphere.
  std::string s = nuclide_name(run.nuclei[k].nuclide) + ": " + std::to_string(energy.size()) +
                  (energy.size() == 1 ? " point" : " points") + (run.shell ? ", E_tot_sph = " : ", E_sph = ") +
                  shortest(e_sph) + (run.shell ? " MeV, lowest E_tot - E_tot_sph = " : " MeV, lowest E_def = ") +
                  shortest(energy[land.ground] - e_sph) + " MeV";
  const Deformation d = run.grid.point(land.ground);
  bool first = true;
  for (size_t i = 0; i < 5; ++i)
    if (run.grid.axis[i].size() > 1) {
      s += std::string(first ? " at " : ", ") + BETA_NAMES[i] + " = " + shortest(d.beta[i]);
      first = false;
    }
  if (land.saddle) s += ", barrier " + shortest(energy[*land.saddle] - energy[land.ground]) + " MeV";
  return s;
}

// ---- The run -------------------------------------------------------------

Options parse_options(int argc, char** argv, int& exit_now) {
  Options o;
  CLI::App app{
      "Deformation energy surfaces of atomic nuclei: for every NUCLEUS and every point of the grid "
      "beta2 x beta3 x beta4 x beta5 x beta6, the energy of nucdef's functional (Skyrme energy with "
      "extended Thomas-Fermi kinetic densities, Coulomb exchange and direct Coulomb energy) with the "
      "density radii refitted to the spherical normalisation, as CSV rows in a fixed order, on all "
      "cores.\n\nNUCLEUS: A:Z (238:92), 238U or U238 (any case), 'table' for every record of the "
      "parameter file, or @FILE for the nuclei of FILE, one a line, '#' starting a comment.\n\n"
      "A beta is one value, a comma list (0,0.1,0.3), or START:STOP:STEP with STOP included "
      "(START + k STEP).  Write a negative range as --beta2=-0.5:0.5:0.1.\n",
      kProgram};
  app.add_option("NUCLEUS", o.nuclei, "nuclei: A:Z, 238U, U238, table, @FILE")->required();
  app.add_option("--params", o.params,
                 "density parameter file in the DENSPARA.SKM format (default: DENSPARA.SKM here if "
                 "there is one, else the shipped one); a nucleus it lacks is fitted as nucdef-fit does");
  for (int k = 0; k < 5; ++k)
    app.add_option(std::string("--") + BETA_NAMES[static_cast<size_t>(k)], o.beta[k],
                   std::string(BETA_NAMES[static_cast<size_t>(k)]) + " values (default " + o.beta[k] + ")");
  app.add_option("-o,--output", o.output, "the table (CSV); default standard output");
  app.add_option("--summary", o.summary, "write the ground state and saddle of each nucleus to this CSV file");
  app.add_option("-j,--jobs", o.jobs, "worker threads (default: every core this process may use)")
      ->check(CLI::Validator(
          [](const std::string& v) {
            int n = 0;
            return CLI::detail::lexical_cast(v, n) && n >= 1 ? std::string() : "expected a whole number of at least 1, found '" + v + "'";
          },
          "N >= 1"));
  app.add_flag("--resume", o.resume,
               "continue the table of -o after an interruption: keep its complete rows, compute the rest");
  app.add_flag("--force", o.force, "allow more than a million points");
  app.add_flag("--shell", o.shell,
               "add the Strutinsky shell correction and the BCS pairing correction of a deformed "
               "Woods-Saxon potential of the same shape to every point (columns E_shell_p, E_shell_n, "
               "E_pair_p, E_pair_n, E_mic, E_tot = E + E_mic, beta2_Q); the summary then follows E_tot");
  app.set_version_flag("--version", kVersion);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      exit_now = app.exit(e);
    } else {
      std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, e.what());
      exit_now = 2;
    }
  }
  return o;
}

int run(int argc, char** argv) {
  int exit_now = -1;
  const Options o = parse_options(argc, argv, exit_now);
  if (exit_now >= 0) return exit_now;

  if (o.resume && o.output.empty()) throw Failure("--resume needs the table's file, -o FILE");
  if (!o.summary.empty() && o.summary == o.output) throw Failure("--summary and -o name the same file");

  SurfaceRun run;
  run.shell = o.shell;
  for (size_t k = 0; k < 5; ++k) {
    std::string why;
    if (!parse_axis(o.beta[k], run.grid.axis[k], why, kMaxPoints + 1))
      throw Failure(std::string("--") + BETA_NAMES[k] + ": " + why);
  }

  const std::string params_path = !o.params.empty() ? o.params
                                  : exists("DENSPARA.SKM") ? std::string("DENSPARA.SKM")
                                                           : std::string(NUCDEF_DATA_DIR "/DENSPARA.SKM");
  const std::vector<DensityRecord> records = read_parameter_file(params_path);
  const std::vector<Nuclide> nuclei = expand_nuclei(o.nuclei, params_path, records);

  const double points = static_cast<double>(nuclei.size()) * static_cast<double>(run.grid.size());
  if (points > static_cast<double>(kMaxPoints) && !o.force)
    throw Failure(shortest(points) + " points (" + std::to_string(nuclei.size()) + " nuclei x " +
                  shortest(static_cast<double>(run.grid.size())) + " grid points): more than a million; "
                  "give --force to compute them");

  // Every shape must be a body around the centre: a positive radius in every direction.
  ModelState constants;
  SETCON(constants);
  double smax = 0.0;
  for (size_t i = 0; i < run.grid.size(); ++i) {
    const Deformation d = run.grid.point(i);
    const ShapeRange range = shape_range(d, constants.PI);
    if (!(range.min > 0.0)) {
      std::string at;
      for (size_t k = 0; k < 5; ++k) at += std::string(k ? ", " : "") + BETA_NAMES[k] + " = " + shortest(d.beta[k]);
      throw Failure(at + ": the surface radius R0 (1 + sum beta_l Y_l0) is not positive in every direction");
    }
    smax = std::max(smax, range.max);
  }

  // Parameters: the first record of each nucleus, else a fit.
  std::vector<size_t> missing;
  run.nuclei.resize(nuclei.size());
  for (size_t k = 0; k < nuclei.size(); ++k) {
    NucleusEntry& e = run.nuclei[k];
    e.nuclide = nuclei[k];
    const DensityRecord* rec = nullptr;
    for (const DensityRecord& r : records)
      if (r.A == nuclei[k].A && r.Z == nuclei[k].Z) {
        rec = &r;
        break;
      }
    if (rec) {
      check_record(params_path, *rec);
      e.params = DensityParameters{rec->AP, rec->RP, rec->AN, rec->RN};
      e.source = "file";
    } else {
      if (nuclei[k].A < kFitMinA || nuclei[k].A > kFitMaxA)
        throw Failure(nuclide_name(nuclei[k]) + " is not in " + params_path + ", and nucdef-fit's minimisation "
                      "takes A from 2 to 400 only");
      e.source = "fit";
      missing.push_back(k);
    }
  }
  const int jobs = o.jobs > 0 ? o.jobs : available_cores();
  if (!missing.empty()) {
    // One fit per distinct nucleus, on all workers.
    std::map<std::pair<int, int>, FitResult> fits;
    for (size_t k : missing) fits[{nuclei[k].A, nuclei[k].Z}];
    std::vector<std::pair<std::pair<int, int>, FitResult*>> todo;
    for (auto& [key, fit] : fits) todo.emplace_back(key, &fit);
    parallel_for(todo.size(), jobs, [&](size_t i, int) {
      ModelState state;
      fit_nucleus(todo[i].first.first, todo[i].first.second, nullptr, *todo[i].second, state);
    });
    for (auto& [key, fit] : fits) {
      const std::string name = nuclide_name(Nuclide{key.first, key.second});
      if (fit.IFAIL != 0)
        throw Failure(name + " is not in " + params_path + ", and nucdef-fit's minimisation finds no "
                      "minimum for it inside its search box");
      std::fprintf(stderr, "%s: %s is not in %s: its parameters come from nucdef-fit's minimisation "
                   "(a_p = %s, R_p = %s, a_n = %s, R_n = %s fm, E = %s MeV)\n",
                   kProgram, name.c_str(), params_path.c_str(), shortest(fit.AP).c_str(), shortest(fit.RP).c_str(),
                   shortest(fit.AN).c_str(), shortest(fit.RN).c_str(), shortest(fit.E).c_str());
    }
    for (size_t k : missing) {
      const FitResult& f = fits[{nuclei[k].A, nuclei[k].Z}];
      run.nuclei[k].params = DensityParameters{f.AP, f.RP, f.AN, f.RN};
    }
  }
  for (const NucleusEntry& e : run.nuclei) {
    const double reach = std::max(e.params.RP, e.params.RN) * smax +
                         kSurfaceMargin * std::max(e.params.AP, e.params.AN);
    if (reach > constants.RMAX)
      throw Failure(nuclide_name(e.nuclide) + ": the most elongated shape of the grid reaches " + shortest(reach) +
                    " fm with 20 diffusenesses of surface, beyond the model's " + shortest(constants.RMAX) +
                    " fm region");
  }

  // The table: resumed, or started afresh.
  const std::string manifest = manifest_text(run);
  const std::string manifest_path = o.output + ".manifest";
  TableState kept;
  int fd = STDOUT_FILENO;
  const std::string out_name = o.output.empty() ? "standard output" : o.output;
  if (!o.summary.empty()) check_writable_directory(o.summary);
  bool fresh = true;
  if (!o.output.empty()) {
    check_writable_directory(o.output);
    if (o.resume && exists(o.output)) {
      std::ifstream m(manifest_path, std::ios::binary);
      if (!m)
        throw Failure(o.output + " has no manifest " + manifest_path +
                      ": nothing says which arguments and parameters made it, so it is not resumed");
      const std::string old((std::istreambuf_iterator<char>(m)), std::istreambuf_iterator<char>());
      if (old != manifest) {
        size_t line = 1, i = 0;
        while (i < old.size() && i < manifest.size() && old[i] == manifest[i]) line += old[i++] == '\n';
        throw Failure(o.output + " was made with other arguments or parameters (" + manifest_path + " line " +
                      std::to_string(line) + " differs); not resumed");
      }
      try {
        kept = scan_table(o.output, run);
      } catch (const TableError& e) {
        throw Failure(std::string(e.what()) + "; not resumed");
      }
      fresh = kept.keep == 0;
      fd = ::open(o.output.c_str(), O_WRONLY);
      if (fd < 0) throw Failure("cannot open " + o.output + ": " + system_reason());
      if (::ftruncate(fd, static_cast<off_t>(kept.keep)) != 0 || ::lseek(fd, 0, SEEK_END) < 0)
        throw Failure("cannot write " + o.output + ": " + system_reason());
    } else {
      replace_file(manifest_path, manifest);
      fd = ::open(o.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0) throw Failure("cannot create " + o.output + ": " + system_reason());
    }
  }
  if (fresh) write_all(fd, table_header(run), out_name);

  SurfaceComputation comp(run, jobs);
  const size_t per = run.grid.size();
  // The energies of the landscape: E, or E_tot with the shell correction.
  auto landscape_energy = [&](const PointEnergy& e) { return run.shell ? e.shell.E_tot : e.E; };
  std::vector<double> energy(run.units()), beta2_q(run.shell ? run.units() : 0);
  std::copy(kept.energy.begin(), kept.energy.end(), energy.begin());
  std::copy(kept.beta2_q.begin(), kept.beta2_q.end(), beta2_q.begin());
  auto slice = [&](const std::vector<double>& v, size_t k) {
    if (v.empty()) return std::vector<double>();
    return std::vector<double>(v.begin() + static_cast<long>(k * per), v.begin() + static_cast<long>((k + 1) * per));
  };
  Progress progress(kept.rows, run.units(), fd == STDOUT_FILENO);
  auto nucleus_done = [&](size_t k) {
    progress.message(nucleus_line(run, k, landscape_energy(comp.nucleus(k).spherical), slice(energy, k)));
  };
  for (size_t k = 0; k < kept.rows / per; ++k) nucleus_done(k);

  std::unique_ptr<Executor> executor = make_thread_executor(jobs);
  try {
    executor->run(
        kept.rows, run.units(), [&](size_t u, int w) { return comp.compute(u, w); },
        [&](size_t u, const PointEnergy& e) {
          const double e_sph = comp.nucleus(run.nucleus_of(u)).spherical.E;
          write_all(fd, table_row(run, u, e, e_sph), out_name);
          energy[u] = landscape_energy(e);
          if (run.shell) beta2_q[u] = e.shell.beta2_Q;
          progress.update(u + 1);
          if ((u + 1) % per == 0) nucleus_done(u / per);
        });
  } catch (...) {
    progress.finish();
    throw;
  }
  progress.finish();
  if (fd != STDOUT_FILENO) {
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw Failure("cannot write " + o.output + ": " + system_reason());
  }

  if (!o.summary.empty()) {
    std::string text = summary_header(run);
    for (size_t k = 0; k < run.nuclei.size(); ++k) {
      const std::vector<double> e = slice(energy, k);
      text += summary_row(run, k, landscape_energy(comp.nucleus(k).spherical), e, slice(beta2_q, k),
                          find_landscape(run.grid, e));
    }
    replace_file(o.summary, text);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 2;
  } catch (const PointError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 1;
  }
}
