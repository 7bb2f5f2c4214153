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
// joins the parts into the whole table (surface/shard.hpp).  See docs/commands/nucdef-surface.md
// and --help.
//
// Every process of an MPI job runs the same steps; a step that fails on any
// of them ends all of them (Cluster::together), and only rank 0 touches the
// files and writes on standard error.
//
// Files follow the rules of files/output.hpp: every output is resolved and
// checked, and compared by identity with every input and other output, before
// any work; the table of -o is locked for the whole run; the table and its
// manifest are replaced together; the summary is replaced whole.  Rows read
// back (--resume, merge) are checked as scan_table says.
//
// Exit status: 0 done; 1 a point could not be computed (the rows before it
// are in the table); 2 bad input, a file that cannot be read or written, or a
// table that does not belong to these arguments (one line on stderr, its
// bytes that are not printable shown as \xNN; no output created or changed
// when the input is bad).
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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cluster.hpp"
#include "command_main.hpp"
#include "executor.hpp"
#include "fit.hpp"
#include "freeread.hpp"
#include "grid.hpp"
#include "input.hpp"
#include "output.hpp"
#include "params.hpp"
#include "nuclide.hpp"
#include "printable.hpp"
#include "run.hpp"
#include "shard.hpp"
#include "state.hpp"
#include "barrier.hpp"
#include "summary.hpp"
#include "surface_setup.hpp"
#include "reach.hpp"
#include "table.hpp"

namespace {

constexpr const char* kProgram = "nucdef-surface";
constexpr const char* kVersion = "nucdef-surface 1.0";

// Runs part(), reporting the surface setup's bad input as a Failure.
template <class Part>
void setup_step(Part&& part) {
  try {
    part();
  } catch (const SurfaceSetupError& e) {
    throw Failure(e.what());
  }
}

struct Options {
  std::vector<std::string> nuclei;
  std::string params;
  std::string beta[5] = {"-0.5:0.5:0.1", "0", "0", "0", "0"};
  std::string output, summary, path, shard;
  std::string density = "normal";
  std::string mass_correction;
  int jobs = 0;
  bool resume = false, force = false, shell = false, timing = false;
};

// Progress: points done of total, rate, time left.  On a terminal one line
// rewritten four times a second; when standard error is a file or a pipe (a
// batch job's log) a line of its own every 30 seconds, so that a long run is
// never silent; none when the table itself goes to the same terminal.
class Progress {
 public:
  Progress(size_t done, size_t total, bool table_on_stdout)
      : tty_(::isatty(STDERR_FILENO) == 1), quiet_(tty_ && table_on_stdout && ::isatty(STDOUT_FILENO) == 1),
        done0_(done), total_(total), start_(clock::now()), last_(start_) {}
  void update(size_t done) {
    if (quiet_) return;
    const auto now = clock::now();
    if (!tty_) {
      if (now - last_ < std::chrono::seconds(30) || done >= total_) return;
      last_ = now;
      std::fprintf(stderr, "%s\n", status(done, now).c_str());
      std::fflush(stderr);
      return;
    }
    if (now - last_ < std::chrono::milliseconds(250) && done < total_) return;
    last_ = now;
    std::fputs(("\r\033[K" + status(done, now)).c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
  }

  // A line of its own above the progress line.
  void message(const std::string& text) {
    if (shown_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s: %s\n", kProgram, printable(text).c_str());
    std::fflush(stderr);
    shown_ = false;
  }
  void finish() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  using clock = std::chrono::steady_clock;
  std::string status(size_t done, clock::time_point now) const {
    const double secs = std::chrono::duration<double>(now - start_).count();
    const double rate = secs > 0.0 ? static_cast<double>(done - done0_) / secs : 0.0;
    char line[160];
    if (rate > 0.0) {
      const long left = std::lround(static_cast<double>(total_ - done) / rate);
      std::snprintf(line, sizeof line, "%s: %zu of %zu points, %.1f points/s, %ld:%02ld:%02ld left", kProgram, done,
                    total_, rate, left / 3600, left / 60 % 60, left % 60);
    } else {
      std::snprintf(line, sizeof line, "%s: %zu of %zu points", kProgram, done, total_);
    }
    return line;
  }
  bool tty_, quiet_, shown_ = false;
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

// The grid path of every nucleus (the --path file).
std::string path_text(const SurfaceRun& run, const std::vector<double>& energy, const std::vector<double>& beta2_q) {
  const size_t per = run.grid.size();
  std::string text = path_header();
  for (size_t k = 0; k < run.nuclei.size(); ++k) {
    const std::vector<double> e = slice(energy, k, per), q = slice(beta2_q, k, per);
    text += grid_path_rows(run, k, e, q, grid_barriers(run.grid, e, find_landscape(run.grid, e).ground));
  }
  return text;
}

// The line for a nucleus whose rows are all in the table.
std::string nucleus_line(const SurfaceRun& run, size_t k, const PointEnergy& spherical, const std::vector<double>& energy) {
  const double e_sph = landscape_energy(run, spherical);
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
  // The reach of the shell correction, judged at the sphere (surface/reach.hpp).
  if (run.shell) {
    const Reach r = model_reach(run.nuclei[k].nuclide.A, spherical.shell);
    if (r != Reach::inside) s += "; " + reach_note(r);
  }
  return s;
}

// ---- The run -------------------------------------------------------------

CLI::Validator worker_count() {
  return CLI::Validator(
      [](const std::string& v) {
        int n = 0;
        return CLI::detail::lexical_cast(v, n) && n >= 1 && n <= kMaxWorkers
                   ? std::string()
                   : "expected a whole number from 1 to " + std::to_string(kMaxWorkers) + ", found '" + v + "'";
      },
      "1 <= N <= " + std::to_string(kMaxWorkers));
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
  app.add_option("--path", o.path,
                 "write the grid path of each nucleus from its ground state to the largest beta2, with its "
                 "humps and wells, to this CSV file");
  app.add_option("-j,--jobs", o.jobs,
                 "worker threads (default: every core this process may use; one a rank in an MPI job)")
      ->check(worker_count());
  app.add_flag("--resume", o.resume,
               "continue the table of -o after an interruption: keep its complete rows, compute the rest");
  app.add_flag("--force", o.force, "allow more than a million points");
  app.add_flag("--shell", o.shell,
               "add the Strutinsky shell correction and the BCS pairing correction of a deformed "
               "Woods-Saxon potential of the same shape to every point (columns E_shell_p, E_shell_n, "
               "E_pair_p, E_pair_n, E_mic, E_mac, E_tot = E + E_mic + E_mac, beta2_Q; see --mass-correction); the summary then follows E_tot");
  app.add_option("--density", o.density,
                 std::string(kDensityHelp) + "; a table of the normal form has the columns B_s, B_c last")
      ->check(CLI::IsMember({"normal", "radial"}));
  app.add_option("--mass-correction", o.mass_correction, kMassCorrectionHelp);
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
  if (!o.shard.empty()) {
    ShardId s;
    std::string why;
    if (!parse_shard(o.shard, s, why)) throw Failure("--shard: " + why);
    if (o.output.empty()) throw Failure("--shard needs -o FILE: the merge finds the shard's manifest beside it");
    if (!o.summary.empty())
      throw Failure("--summary needs every point of a nucleus: give it to 'nucdef-surface merge', not to a shard");
    if (!o.path.empty())
      throw Failure("--path needs every point of a nucleus: give it to 'nucdef-surface merge', not to a shard");
    p.shard = s;
  }
  if (cluster.size() > 1 && o.jobs > 1)
    throw Failure("-j " + std::to_string(o.jobs) + ": in an MPI job every rank computes on one thread; start one "
                  "rank a core instead");
  p.jobs = cluster.size() > 1 ? 1 : o.jobs > 0 ? o.jobs : available_cores();

  SurfaceRun& run = p.run;
  run.shell = o.shell;
  setup_step([&] {
    run.density = parse_density_form(o.density, "--density");
    run.mass = parse_mass_correction(o.mass_correction, run.shell, run.density, "--mass-correction");
    run.grid = parse_surface_grid(o.beta, "--");
    p.params_path = parameter_file_path(o.params, shipped_parameter_file());
    p.records = read_parameter_file(p.params_path);
    const std::vector<Nuclide> nuclei = expand_nuclei(o.nuclei, p.params_path, p.records);
    check_point_count(nuclei.size(), run.grid, o.force, "--force");
    // A large grid's shapes take a while to check, even on every core: say so.
    if (run.grid.size() >= 200000)
      std::fprintf(stderr, "%s: checking the %zu shapes of the grid on %d thread%s\n", kProgram, run.grid.size(),
                   p.jobs, p.jobs == 1 ? "" : "s");
    p.smax = check_grid_shapes(run.grid, {}, p.jobs);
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
    if (cluster.root())
      std::fprintf(stderr, "%s: %s\n", kProgram, printable(fit_note(nuclide, p.params_path, fit)).c_str());
  }
  for (size_t k : p.missing)
    run.nuclei[k].params = fitted_parameters(fits[{run.nuclei[k].nuclide.A, run.nuclei[k].nuclide.Z}]);
  setup_step([&] { check_reach(run, p.smax, p.held); });
}

// The files of a run, on rank 0: checked before any work (files/output.hpp),
// the table locked from then to the end.
struct RunFiles {
  FileSet set;
  std::optional<OutputTarget> table, manifest, summary, path;
  std::unique_ptr<OutputLock> lock;
};

void check_files(const Plan& p, RunFiles& f) {
  const Options& o = p.o;
  f.set.add_input(p.params_path, "the parameter file " + p.params_path);
  for (const std::string& a : o.nuclei)
    if (a.starts_with("@")) f.set.add_input(a.substr(1), "the list of nuclei " + a);
  try {
    if (!o.output.empty()) {
      f.table = f.set.add_output(o.output, OutputUse::file, "the table -o " + o.output);
      f.manifest = f.set.add_output(o.output + ".manifest", OutputUse::file, "its manifest " + o.output + ".manifest");
    } else {
      f.set.add_output_fd(STDOUT_FILENO, "standard output (the table)");
    }
    if (!o.summary.empty()) f.summary = f.set.add_output(o.summary, OutputUse::stream, "the summary --summary " + o.summary);
    if (!o.path.empty()) f.path = f.set.add_output(o.path, OutputUse::stream, "the path file --path " + o.path);
    f.set.add_output_fd(STDERR_FILENO, "standard error");
    if (f.table) f.lock = std::make_unique<OutputLock>(*f.table, false);
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
}

// The summary and the path file that `files` names, if any, from their
// texts: each replaced whole, neither until both are written.
void write_summary_and_path(const RunFiles& files, const std::function<std::string()>& summary,
                            const std::function<std::string()>& path) {
  std::optional<Replacement> s, q;
  if (files.summary) s.emplace(*files.summary).write(summary());
  if (files.path) q.emplace(*files.path).write(path());
  commit_all({s ? &*s : nullptr, q ? &*q : nullptr});
}

// The table of -o (or standard output), resumed or started afresh, on rank 0.
struct OpenTable {
  AppendingFile out{STDOUT_FILENO, "standard output", false};
  TableState kept;
};

void open_table(const Plan& p, RunFiles& f, OpenTable& t) {
  const std::string manifest = p.manifest();
  const std::string header = table_header(p.run);
  try {
    if (!f.table) {
      t.out.append(header);
      return;
    }
    const std::string& name = p.o.output;
    if (p.o.resume && f.table->exists) {
      setup_step([&] { check_resume_manifest(p.o.output, manifest, p.run.density); });
      UniqueFd fd(::open(f.table->path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
      if (fd.get() < 0) throw Failure("cannot open " + name + ": " + std::strerror(errno));
      if (fd_identity(fd.get()) != f.table->id) throw Failure(name + " was replaced while it was being checked; not resumed");
      try {
        t.kept = scan_table(fd.get(), name, p.run, p.rows);
      } catch (const TableError& e) {
        throw Failure(std::string(e.what()) + "; not resumed");
      }
      if (::ftruncate(fd.get(), static_cast<off_t>(t.kept.keep)) != 0 || ::lseek(fd.get(), 0, SEEK_END) < 0)
        throw Failure("cannot write " + name + ": " + std::strerror(errno));
      t.out = AppendingFile(fd.release(), name, true);
      if (t.kept.keep == 0) t.out.append(header);
      return;
    }
    // A fresh table holding the header, and its manifest, replace the old
    // ones together.
    Replacement table(*f.table), description(*f.manifest);
    table.write(header);
    description.write(manifest);
    commit_together(table, description);
    t.out = AppendingFile(table.release_fd(), name, true);
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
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
  RunFiles files;
  cluster.together([&] {
    if (cluster.root()) check_files(p, files);
  });
  cluster.together([&] { fit_missing(p, cluster); });
  OpenTable table;
  cluster.together([&] {
    if (cluster.root()) open_table(p, files, table);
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
  Progress progress(first, p.rows.size(), !files.table);
  auto nucleus_done = [&](size_t k) {
    if (p.shard) {
      progress.message(nuclide_name(run.nuclei[k].nuclide) + ": " + std::to_string(p.held_points[k]) + " of its " +
                       std::to_string(per) + " points (shard " + p.o.shard + ")");
      return;
    }
    progress.message(nucleus_line(run, k, comp.nucleus(k).spherical, slice(energy, k, per)));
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
          table.out.append(table_row(run, u, e, comp.nucleus(k).spherical.E));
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
    try {
      table.out.finish();
      write_summary_and_path(files, [&] { return summary_text(run, comp, energy, beta2_q); },
                             [&] { return path_text(run, energy, beta2_q); });
    } catch (const OutputError& e) {
      throw Failure(e.what());
    }
    if (p.o.timing) print_timing(cluster, p.rows.size() - first, p.jobs);
  });
  return 0;
}

// ---- merge -----------------------------------------------------------------

int merge(int argc, char** argv, Cluster& cluster) {
  std::vector<std::string> parts;
  std::string output, summary, path;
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
    app.add_option("--path", path, "write the grid path of each nucleus with its humps and wells to this CSV file");
    app.set_version_flag("--version", kVersion);
    parse_command_line(app, argc, argv);
  });
  if (!cluster.root()) {
    cluster.together([] {});
    return 0;
  }
  cluster.together([&] {
    // The files, before anything is read or computed: the shards and their
    // manifests are inputs; the table, its manifest and the summary outputs.
    RunFiles files;
    try {
      for (const std::string& part : parts) {
        files.set.add_input(part, "the shard " + part);
        files.set.add_input(part + ".manifest", "the shard's manifest " + part + ".manifest");
      }
      if (!output.empty()) {
        files.table = files.set.add_output(output, OutputUse::file, "the table -o " + output);
        files.manifest = files.set.add_output(output + ".manifest", OutputUse::file, "its manifest " + output + ".manifest");
      } else {
        files.set.add_output_fd(STDOUT_FILENO, "standard output (the table)");
      }
      if (!summary.empty())
        files.summary = files.set.add_output(summary, OutputUse::stream, "the summary --summary " + summary);
      if (!path.empty()) files.path = files.set.add_output(path, OutputUse::stream, "the path file --path " + path);
      files.set.add_output_fd(STDERR_FILENO, "standard error");
      if (files.table) files.lock = std::make_unique<OutputLock>(*files.table, false);
    } catch (const OutputError& e) {
      throw Failure(e.what());
    }
    ShardSet set;
    try {
      // The manifests are checked as the command line of a run would be.
      set = read_shards(
          parts,
          [](const SurfaceRun& run, const std::string& name) { setup_step([&] { check_surface_run(run, name); }); },
          kSurfaceMaxPoints + 1);
    } catch (const ShardError& e) {
      throw Failure(e.what());
    }
    const SurfaceRun& run = set.run;
    // The summary and the path first: all their numbers are there before
    // anything is written.
    std::string summary_bytes, path_bytes;
    if (files.summary) {
      SurfaceComputation comp(run, available_cores());
      summary_bytes = summary_text(run, comp, set.energy, set.beta2_q);
    }
    if (files.path) path_bytes = path_text(run, set.energy, set.beta2_q);
    try {
      if (!files.table) {
        AppendingFile out(STDOUT_FILENO, "standard output", false);
        out.append(table_header(run));
        merge_shard_rows(set, [&](std::string_view row) { out.append(row); });
      } else {
        // The table and its manifest beside their places, then moved over
        // them together.
        Replacement table(*files.table), description(*files.manifest);
        std::string buffer = table_header(run);
        merge_shard_rows(set, [&](std::string_view row) {
          buffer += row;
          if (buffer.size() >= (1u << 20)) {
            table.write(buffer);
            buffer.clear();
          }
        });
        table.write(buffer);
        description.write(manifest_text(run));
        commit_together(table, description);
      }
      write_summary_and_path(files, [&] { return summary_bytes; }, [&] { return path_bytes; });
    } catch (const OutputError& e) {
      throw Failure(e.what());
    } catch (const ShardError& e) {
      throw Failure(e.what());
    }
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cluster_command_main(argc, argv, kProgram, run, merge); }
