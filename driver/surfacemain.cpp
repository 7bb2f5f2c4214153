// nucdef-surface: deformation energy surfaces of many nuclei, as a table.
//
//   nucdef-surface [options] NUCLEUS...
//
//   mpirun -np N nucdef-surface [options] NUCLEUS...
//   nucdef-surface --shard K/N -o PART [options] NUCLEUS...
//   nucdef-surface merge [-o FILE] [--summary FILE] PART...
//
// For every nucleus and every point of the grid beta2 x beta3 x ... x beta6,
// the energy of nucdef's functional with the radii refitted to the spherical
// normalisation (surface/point.hpp), one CSV row each, in a fixed order, on
// all cores, or on the ranks of an MPI job (surface/cluster.hpp); a summary
// of ground states and saddles; resumable after an interruption.  A shard
// computes a fixed part of the rows into a table of its own, and merge
// joins the parts into the whole table (surface/shard.hpp).  See the README
// section and --help.
//
// Every process of an MPI job runs the same steps; a step that fails on any
// of them ends all of them (Cluster::together), and only rank 0 touches the
// files and writes on standard error.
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
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cluster.hpp"
#include "executor.hpp"
#include "fit.hpp"
#include "freeread.hpp"
#include "grid.hpp"
#include "params.hpp"
#include "nuclide.hpp"
#include "run.hpp"
#include "shard.hpp"
#include "state.hpp"
#include "summary.hpp"
#include "surface_setup.hpp"
#include "table.hpp"

namespace {

constexpr const char* kProgram = "nucdef-surface";
constexpr const char* kVersion = "nucdef-surface 1.0";

// Bad input, an unreadable or unwritable file: exit status 2.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs part(), reporting the surface setup's bad input as a Failure.
template <class Part>
void setup_step(Part&& part) {
  try {
    part();
  } catch (const SurfaceSetupError& e) {
    throw Failure(e.what());
  }
}

// --help and --version: `text` on standard output, then exit status 0.
struct EarlyExit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::vector<std::string> nuclei;
  std::string params;
  std::string beta[5] = {"-0.5:0.5:0.1", "0", "0", "0", "0"};
  std::string output, summary, shard;
  std::string density = "normal";
  int jobs = 0;
  bool resume = false, force = false, shell = false, timing = false;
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

// ---- Nuclei ------------------------------------------------------------

// The nuclei of the arguments: A:Z, element forms, "table", @FILE.  Bad
// input throws Failure or SurfaceSetupError.
std::vector<Nuclide> expand_nuclei(const std::vector<std::string>& args, const std::string& params_path,
                                   const std::vector<DensityRecord>& records) {
  std::vector<Nuclide> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "table") {
      append_table_nuclei(out, params_path, records);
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
        out.push_back(parse_surface_nucleus(token, where));
      }
      if (in.bad()) throw Failure("cannot read " + path + ": " + system_reason());
    } else {
      out.push_back(parse_surface_nucleus(a, "argument " + std::to_string(i + 1) + " "));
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

// The energy of the landscape a point belongs to: E, or E_tot with the
// shell correction.
double landscape_energy(const SurfaceRun& run, const PointEnergy& e) { return run.shell ? e.shell.E_tot : e.E; }

// Nucleus k's part of a vector of every unit (empty stays empty).
std::vector<double> slice(const std::vector<double>& v, size_t k, size_t per) {
  if (v.empty()) return {};
  return std::vector<double>(v.begin() + static_cast<long>(k * per), v.begin() + static_cast<long>((k + 1) * per));
}

// The summary of a whole run from the landscape energy and beta2_Q (with
// the shell correction) of every unit.
std::string summary_text(const SurfaceRun& run, const SurfaceComputation& comp, const std::vector<double>& energy,
                         const std::vector<double>& beta2_q) {
  const size_t per = run.grid.size();
  std::string text = summary_header(run);
  for (size_t k = 0; k < run.nuclei.size(); ++k) {
    const std::vector<double> e = slice(energy, k, per);
    text += summary_row(run, k, landscape_energy(run, comp.nucleus(k).spherical), e, slice(beta2_q, k, per),
                        find_landscape(run.grid, e));
  }
  return text;
}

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

// Parses a command line with CLI11: --help and --version become EarlyExit,
// errors Failure.
void parse_command_line(CLI::App& app, int argc, char** argv) {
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

CLI::Validator at_least_one() {
  return CLI::Validator(
      [](const std::string& v) {
        int n = 0;
        return CLI::detail::lexical_cast(v, n) && n >= 1 ? std::string() : "expected a whole number of at least 1, found '" + v + "'";
      },
      "N >= 1");
}

Options parse_options(int argc, char** argv) {
  Options o;
  CLI::App app{
      "Deformation energy surfaces of atomic nuclei: for every NUCLEUS and every point of the grid "
      "beta2 x beta3 x beta4 x beta5 x beta6, the energy of nucdef's functional (Skyrme energy with "
      "extended Thomas-Fermi kinetic densities, Coulomb exchange and direct Coulomb energy) with the "
      "density radii refitted to the spherical normalisation, as CSV rows in a fixed order, on all "
      "cores.\n\nNUCLEUS: A:Z (238:92), 238U or U238 (any case), 'table' for every record of the "
      "parameter file, or @FILE for the nuclei of FILE, one a line, '#' starting a comment.\n\n"
      "A beta is one value, a comma list (0,0.1,0.3), or START:STOP:STEP with STOP included "
      "(START + k STEP).  Write a negative range as --beta2=-0.5:0.5:0.1.\n\n"
      "On a cluster: 'mpirun -np N nucdef-surface ...' (or srun) spreads the points over N ranks and "
      "writes the same bytes; '--shard K/N -o PART' computes part K of N into PART, and "
      "'nucdef-surface merge PART...' joins the parts (see 'nucdef-surface merge --help').\n",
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
  app.add_option("-j,--jobs", o.jobs,
                 "worker threads (default: every core this process may use; one a rank in an MPI job)")
      ->check(at_least_one());
  app.add_flag("--resume", o.resume,
               "continue the table of -o after an interruption: keep its complete rows, compute the rest");
  app.add_flag("--force", o.force, "allow more than a million points");
  app.add_flag("--shell", o.shell,
               "add the Strutinsky shell correction and the BCS pairing correction of a deformed "
               "Woods-Saxon potential of the same shape to every point (columns E_shell_p, E_shell_n, "
               "E_pair_p, E_pair_n, E_mic, E_tot = E + E_mic, beta2_Q); the summary then follows E_tot");
  app.add_option("--density", o.density,
                 "the form of the deformed densities: 'normal', Fermi functions of the distance to the "
                 "surface, which keep their thickness all round the shape (columns B_s, B_c added); or "
                 "'radial', of the distance along the radius, the form of nucdef and of the tables made "
                 "before this choice (default normal)")
      ->check(CLI::IsMember({"normal", "radial"}));
  app.add_option("--shard", o.shard,
                 "compute only part K of N of the points (a fixed split of equal cost) into the table of -o, "
                 "for job arrays; join the parts with 'nucdef-surface merge'");
  app.add_flag("--timing", o.timing,
               "at the end, say on standard error how long the points took and how the work was shared "
               "(in an MPI job: points and seconds a rank, rank 0's time coordinating)");
  app.set_version_flag("--version", kVersion);
  parse_command_line(app, argc, argv);
  return o;
}

// What every process derives from the arguments before computing anything.
struct Plan {
  Options o;
  std::string params_path;
  std::vector<DensityRecord> records;
  SurfaceRun run;
  std::optional<ShardId> shard;
  std::unique_ptr<ShardSplit> split;
  UnitList rows = UnitList::all(0);   // the units of this table, in row order
  std::vector<bool> held;             // the nuclei with rows in this table
  std::vector<size_t> held_points;    // the number of each nucleus's rows in this table
  std::vector<size_t> last_row;       // each held nucleus's last row in this table
  std::vector<size_t> missing;        // held nuclei that the parameter file lacks
  double smax = 0.0;                  // the largest radius function of the grid
  int jobs = 1;

  std::string manifest() const {
    return shard ? shard_manifest_text(run, *split, *shard) : manifest_text(run);
  }
};

// Reads and checks the arguments, the parameter file and the grid; leaves
// the fits of missing nuclei to fit_missing().
void make_plan(Plan& p, int argc, char** argv, const Cluster& cluster) {
  p.o = parse_options(argc, argv);
  const Options& o = p.o;
  if (o.resume && o.output.empty()) throw Failure("--resume needs the table's file, -o FILE");
  if (!o.summary.empty() && o.summary == o.output) throw Failure("--summary and -o name the same file");
  if (!o.shard.empty()) {
    ShardId s;
    std::string why;
    if (!parse_shard(o.shard, s, why)) throw Failure("--shard: " + why);
    if (o.output.empty()) throw Failure("--shard needs -o FILE: the merge finds the shard's manifest beside it");
    if (!o.summary.empty())
      throw Failure("--summary needs every point of a nucleus: give it to 'nucdef-surface merge', not to a shard");
    p.shard = s;
  }
  if (cluster.size() > 1 && o.jobs > 1)
    throw Failure("-j " + std::to_string(o.jobs) + ": in an MPI job every rank computes on one thread; start one "
                  "rank a core instead");
  p.jobs = cluster.size() > 1 ? 1 : o.jobs > 0 ? o.jobs : available_cores();

  SurfaceRun& run = p.run;
  run.shell = o.shell;
  run.density = o.density == "radial" ? DensityForm::radial : DensityForm::normal;
  setup_step([&] {
    run.grid = parse_surface_grid(o.beta, "--");
    p.params_path = !o.params.empty() ? o.params
                    : exists("DENSPARA.SKM") ? std::string("DENSPARA.SKM")
                                             : std::string(NUCDEF_DATA_DIR "/DENSPARA.SKM");
    p.records = read_parameter_file(p.params_path);
    const std::vector<Nuclide> nuclei = expand_nuclei(o.nuclei, p.params_path, p.records);
    check_point_count(nuclei.size(), run.grid.size(), o.force, "--force");
    p.smax = check_grid_shapes(run.grid);
    // Parameters: the first record of each nucleus, else a fit (fit_missing).
    run.nuclei = resolve_parameters(nuclei, p.params_path, p.records);
  });

  // The rows of this table: every unit, or the shard's.
  const size_t per = run.grid.size();
  if (p.shard) {
    p.split = std::make_unique<ShardSplit>(run, p.shard->count);
    p.rows = p.split->units(p.shard->index);
  } else {
    p.rows = UnitList::all(run.units());
  }
  p.held.assign(run.nuclei.size(), false);
  p.held_points.assign(run.nuclei.size(), 0);
  p.last_row.assign(run.nuclei.size(), 0);
  for (size_t i = 0; i < p.rows.size(); ++i) {
    const size_t k = p.rows[i] / per;
    p.held[k] = true;
    ++p.held_points[k];
    p.last_row[k] = i;
  }
  for (size_t k = 0; k < run.nuclei.size(); ++k)
    if (p.held[k] && run.nuclei[k].source == "fit") p.missing.push_back(k);
}

// The parameters of the held nuclei that the file lacks, from nucdef-fit's
// minimisation, one fit a distinct nucleus, spread over the workers or
// ranks; then the check that every held nucleus fits in the model's region.
void fit_missing(Plan& p, Cluster& cluster) {
  SurfaceRun& run = p.run;
  std::vector<std::pair<int, int>> distinct;
  for (size_t k : p.missing) distinct.emplace_back(run.nuclei[k].nuclide.A, run.nuclei[k].nuclide.Z);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  static_assert(std::is_trivially_copyable_v<FitResult>);
  const std::vector<std::string> results = cluster.map(distinct.size(), p.jobs, [&](size_t i) {
    ModelState state;
    FitResult fit;
    fit_nucleus(distinct[i].first, distinct[i].second, nullptr, fit, state);
    return std::string(reinterpret_cast<const char*>(&fit), sizeof fit);
  });
  std::map<std::pair<int, int>, FitResult> fits;
  for (size_t i = 0; i < distinct.size(); ++i) {
    FitResult& fit = fits[distinct[i]];
    std::memcpy(&fit, results[i].data(), sizeof fit);
    const Nuclide nuclide{distinct[i].first, distinct[i].second};
    if (fit.IFAIL != 0) throw Failure(fit_failure_message(nuclide, p.params_path));
    if (cluster.root()) std::fprintf(stderr, "%s: %s\n", kProgram, fit_note(nuclide, p.params_path, fit).c_str());
  }
  for (size_t k : p.missing)
    run.nuclei[k].params = fitted_parameters(fits[{run.nuclei[k].nuclide.A, run.nuclei[k].nuclide.Z}]);
  setup_step([&] { check_reach(run, p.smax, p.held); });
}

// The table of -o (or standard output), resumed or started afresh, on rank 0.
struct OpenTable {
  int fd = STDOUT_FILENO;
  std::string name = "standard output";
  TableState kept;
};

void open_table(const Plan& p, OpenTable& t) {
  const Options& o = p.o;
  const std::string manifest = p.manifest();
  const std::string manifest_path = o.output + ".manifest";
  if (!o.summary.empty()) check_writable_directory(o.summary);
  bool fresh = true;
  if (!o.output.empty()) {
    t.name = o.output;
    check_writable_directory(o.output);
    if (o.resume && exists(o.output)) {
      std::ifstream m(manifest_path, std::ios::binary);
      if (!m)
        throw Failure(o.output + " has no manifest " + manifest_path +
                      ": nothing says which arguments and parameters made it, so it is not resumed");
      const std::string old((std::istreambuf_iterator<char>(m)), std::istreambuf_iterator<char>());
      if (old != manifest) {
        // Another density form: say which, since the default changed.
        const bool normal_then = old.find("\ndensity normal\n") != std::string::npos;
        if (normal_then != (p.run.density == DensityForm::normal))
          throw Failure(o.output + " was made with the " + (normal_then ? "normal" : "radial") +
                        " density form (" + manifest_path + "); give --density " +
                        (normal_then ? "normal" : "radial") + " to resume it");
        size_t line = 1, i = 0;
        while (i < old.size() && i < manifest.size() && old[i] == manifest[i]) line += old[i++] == '\n';
        throw Failure(o.output + " was made with other arguments or parameters (" + manifest_path + " line " +
                      std::to_string(line) + " differs); not resumed");
      }
      try {
        t.kept = scan_table(o.output, p.run, p.rows);
      } catch (const TableError& e) {
        throw Failure(std::string(e.what()) + "; not resumed");
      }
      fresh = t.kept.keep == 0;
      t.fd = ::open(o.output.c_str(), O_WRONLY);
      if (t.fd < 0) throw Failure("cannot open " + o.output + ": " + system_reason());
      if (::ftruncate(t.fd, static_cast<off_t>(t.kept.keep)) != 0 || ::lseek(t.fd, 0, SEEK_END) < 0)
        throw Failure("cannot write " + o.output + ": " + system_reason());
    } else {
      replace_file(manifest_path, manifest);
      t.fd = ::open(o.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (t.fd < 0) throw Failure("cannot create " + o.output + ": " + system_reason());
    }
  }
  if (fresh) write_all(t.fd, table_header(p.run), t.name);
}

void print_timing(const Cluster& cluster, size_t points, int jobs) {
  const WorkReport r = cluster.report();
  if (cluster.size() == 1) {
    std::fprintf(stderr, "%s: %zu points in %.3f s on %d thread%s\n", kProgram, points, r.wall, jobs,
                 jobs == 1 ? "" : "s");
    return;
  }
  std::fprintf(stderr, "%s: %zu points in %.3f s on %d ranks (processor seconds below)\n", kProgram, points, r.wall,
               cluster.size());
  for (size_t k = 0; k < r.ranks.size(); ++k) {
    std::fprintf(stderr, "%s: rank %zu: %zu points, %.3f s computing", kProgram, k, r.ranks[k].units, r.ranks[k].compute);
    if (k == 0) {
      const double own = r.ranks[0].compute + r.coordination;
      std::fprintf(stderr, ", %.3f s coordinating (%.2f %% of its processor time)", r.coordination,
                   own > 0.0 ? 100.0 * r.coordination / own : 0.0);
    }
    std::fprintf(stderr, ", %.3f s waiting (wall clock)\n", r.ranks[k].waited);
  }
}

int run(int argc, char** argv, Cluster& cluster) {
  Plan p;
  cluster.together([&] { make_plan(p, argc, argv, cluster); });
  // Every rank must compute the same run: the same arguments and parameter
  // file (a node may see another DENSPARA.SKM in its working directory).
  cluster.together([&] {
    const std::string mine = p.manifest();
    if (cluster.share(mine) != mine)
      throw Failure("rank " + std::to_string(cluster.rank()) + " was given other arguments or parameters than rank 0 "
                    "(its parameter file " + p.params_path + ")");
  });
  cluster.together([&] { fit_missing(p, cluster); });
  OpenTable table;
  cluster.together([&] {
    if (cluster.root()) open_table(p, table);
  });
  const size_t first = std::stoul(cluster.share(std::to_string(table.kept.rows)));

  const SurfaceRun& run = p.run;
  const size_t per = run.grid.size();
  // Nuclei are prepared up front in a single process; in an MPI job each
  // rank prepares those it meets.
  SurfaceComputation comp(run, p.jobs, cluster.size() > 1 ? std::vector<bool>(run.nuclei.size(), false) : p.held);
  // The energies of the landscape (E, or E_tot with the shell correction)
  // and beta2_Q, for the summary: on rank 0 of a whole table.
  std::vector<double> energy, beta2_q;
  if (!p.shard && cluster.root()) {
    energy.assign(run.units(), 0.0);
    std::copy(table.kept.energy.begin(), table.kept.energy.end(), energy.begin());
    if (run.shell) {
      beta2_q.assign(run.units(), 0.0);
      std::copy(table.kept.beta2_q.begin(), table.kept.beta2_q.end(), beta2_q.begin());
    }
  }
  Progress progress(first, p.rows.size(), table.fd == STDOUT_FILENO);
  auto nucleus_done = [&](size_t k) {
    if (p.shard) {
      progress.message(nuclide_name(run.nuclei[k].nuclide) + ": " + std::to_string(p.held_points[k]) + " of its " +
                       std::to_string(per) + " points (shard " + p.o.shard + ")");
      return;
    }
    progress.message(nucleus_line(run, k, landscape_energy(run, comp.nucleus(k).spherical), slice(energy, k, per)));
  };
  if (cluster.root())
    for (size_t k = 0; k < run.nuclei.size(); ++k)
      if (p.held[k] && p.last_row[k] < first) nucleus_done(k);

  std::exception_ptr failure;
  try {
    std::unique_ptr<Executor> executor = cluster.executor(p.jobs);
    executor->run(
        first, p.rows.size(), [&](size_t i, int w) { return comp.compute(p.rows[i], w); },
        [&](size_t i, const PointEnergy& e) {
          const size_t u = p.rows[i], k = run.nucleus_of(u);
          write_all(table.fd, table_row(run, u, e, comp.nucleus(k).spherical.E), table.name);
          if (!energy.empty()) energy[u] = landscape_energy(run, e);
          if (!beta2_q.empty()) beta2_q[u] = e.shell.beta2_Q;
          progress.update(i + 1);
          if (i == p.last_row[k]) nucleus_done(k);
        });
  } catch (...) {
    failure = std::current_exception();
  }
  progress.finish();

  cluster.together([&] {
    if (failure) std::rethrow_exception(failure);
    if (!cluster.root()) return;
    if (table.fd != STDOUT_FILENO) {
      if (::fsync(table.fd) != 0 || ::close(table.fd) != 0) throw Failure("cannot write " + p.o.output + ": " + system_reason());
    }
    if (!p.o.summary.empty()) {
      replace_file(p.o.summary, summary_text(run, comp, energy, beta2_q));
    }
    if (p.o.timing) print_timing(cluster, p.rows.size() - first, p.jobs);
  });
  return 0;
}

// ---- merge -----------------------------------------------------------------

int merge(int argc, char** argv, Cluster& cluster) {
  std::vector<std::string> parts;
  std::string output, summary;
  cluster.together([&] {
    CLI::App app{
        "Joins the tables of the shards of one nucdef-surface run (made with --shard K/N, each with its "
        "manifest beside it) into the bytes of the table a single run makes, with its manifest, and its "
        "summary.  The shards may be given in any order; all N must be there, each once, made with the "
        "same arguments and parameters, and complete.  Nothing is written otherwise.\n",
        std::string(kProgram) + " merge"};
    app.add_option("PART", parts, "the shards' tables")->required();
    app.add_option("-o,--output", output, "the whole table (CSV), with its manifest beside it; default standard output");
    app.add_option("--summary", summary, "write the ground state and saddle of each nucleus to this CSV file");
    app.set_version_flag("--version", kVersion);
    parse_command_line(app, argc, argv);
  });
  if (!cluster.root()) {
    cluster.together([] {});
    return 0;
  }
  cluster.together([&] {
    if (!summary.empty() && summary == output) throw Failure("--summary and -o name the same file");
    if (!output.empty()) {
      check_writable_directory(output);
      for (const std::string& part : parts)
        if (part == output) throw Failure("-o " + output + " is one of the shards");
    }
    if (!summary.empty()) check_writable_directory(summary);
    ShardSet set;
    try {
      set = read_shards(parts);
    } catch (const ShardError& e) {
      throw Failure(e.what());
    }
    const SurfaceRun& run = set.run;
    // The summary first: all its numbers are there before anything is written.
    std::string summary_bytes;
    if (!summary.empty()) {
      SurfaceComputation comp(run, available_cores());
      summary_bytes = summary_text(run, comp, set.energy, set.beta2_q);
    }
    if (output.empty()) {
      write_all(STDOUT_FILENO, table_header(run), "standard output");
      merge_shard_rows(set, [&](std::string_view row) { write_all(STDOUT_FILENO, std::string(row), "standard output"); });
    } else {
      // The table beside its place, then moved over it whole.
      const std::string tmp = output + ".tmp." + std::to_string(::getpid());
      const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0) throw Failure("cannot create " + tmp + ": " + system_reason());
      try {
        std::string buffer = table_header(run);
        merge_shard_rows(set, [&](std::string_view row) {
          buffer += row;
          if (buffer.size() >= (1u << 20)) {
            write_all(fd, buffer, tmp);
            buffer.clear();
          }
        });
        write_all(fd, buffer, tmp);
        if (::fsync(fd) != 0) throw Failure("cannot write " + tmp + ": " + system_reason());
      } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
      }
      if (::close(fd) != 0) {
        const std::string why = system_reason();
        ::unlink(tmp.c_str());
        throw Failure("cannot write " + tmp + ": " + why);
      }
      try {
        replace_file(output + ".manifest", manifest_text(run));
      } catch (...) {
        ::unlink(tmp.c_str());
        throw;
      }
      if (::rename(tmp.c_str(), output.c_str()) != 0) {
        const std::string why = system_reason();
        ::unlink(tmp.c_str());
        throw Failure("cannot write " + output + ": " + why);
      }
    }
    if (!summary.empty()) replace_file(summary, summary_bytes);
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto status_of = [](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const EarlyExit&) {
      return 0;
    } catch (const Failure&) {
      return 2;
    } catch (const PeerFailed& p) {
      return p.status;
    } catch (...) {
      return 1;
    }
  };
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
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    status = status_of(std::current_exception());
  } catch (...) {
    std::fprintf(stderr, "%s: an unknown failure\n", kProgram);
    status = 1;
  }
  // A failure that the other ranks did not take part in would leave them
  // waiting: end them all.
  if (status != 0 && cluster->size() > 1 && !cluster->failure_agreed()) cluster->abort(status);
  return status;
}
