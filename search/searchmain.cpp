// nucdef-search: the ground state and the static fission path of many
// nuclei, found by minimisation (search/search.hpp) on the energy of
// nucdef-surface's points, one table row a nucleus.
//
//   nucdef-search [options] NUCLEUS...
//   mpirun -np N nucdef-search [options] NUCLEUS...
//   nucdef-search --shard K/N -o PART [options] NUCLEUS...
//   nucdef-search merge [-o FILE] [--path FILE] PART...
//
// One nucleus is one work unit: the units run on every core (or on the ranks
// of an MPI job, surface/cluster.hpp) and their rows are written in the
// order of the nuclei, whatever the number of threads or ranks; --resume
// keeps the complete rows of an interrupted table (and their paths) and
// computes the rest.  See the README section and --help.
//
// Exit status: 0 done; 1 a shape could not be computed (the rows before its
// nucleus are written); 2 bad input, a file that cannot be read or written,
// or a table of other arguments (one line on stderr; nothing created or
// changed when the input is bad).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cluster.hpp"
#include "executor.hpp"
#include "fit.hpp"
#include "grid.hpp"
#include "nuclide.hpp"
#include "point.hpp"
#include "search.hpp"
#include "search_table.hpp"
#include "shard.hpp"
#include "shell.hpp"
#include "state.hpp"
#include "surface_setup.hpp"

namespace {

constexpr const char* kProgram = "nucdef-search";
constexpr const char* kVersion = "nucdef-search 1.0";

// Bad input, an unreadable or unwritable file: exit status 2.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// --help and --version: the text on standard output, status 0.
struct EarlyExit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class Part>
void setup_step(Part&& part) {
  try {
    part();
  } catch (const SurfaceSetupError& e) {
    throw Failure(e.what());
  }
}

std::string system_reason() { return std::strerror(errno); }

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// ---- Files (written as nucdef-surface writes its own) ----------------------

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

void check_writable_directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) throw Failure("cannot write " + path + ": " + dir + ": " + system_reason());
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw Failure("cannot write " + path + ": it is a directory");
}

// ---- The command line ----------------------------------------------------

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

struct Options {
  std::vector<std::string> nuclei;
  std::string params;
  std::string beta[5] = {"-0.5:1", "0", "-0.3:0.5", "0", "-0.2:0.2"};
  std::string to, step = "0.05";
  std::string output, path, shard;
  int jobs = 0;
  bool resume = false, shell = false;
};

// One number, exactly as parse_axis reads it.
bool number(const std::string& text, double& v) {
  std::vector<double> values;
  std::string why;
  if (text.find_first_of(":,") != std::string::npos || !parse_axis(text, values, why) || values.size() != 1) return false;
  v = values[0];
  return true;
}

// "VALUE" (fixed) or "LO:HI" (free between the bounds).
void parse_bounds(const std::string& spec, size_t k, SearchAxes& axes) {
  const std::string name = std::string("--") + BETA_NAMES[k];
  const size_t colon = spec.find(':');
  if (colon == std::string::npos) {
    if (!number(spec, axes.value[k])) throw Failure(name + ": expected a value or LO:HI, found '" + spec + "'");
    axes.free[k] = false;
    axes.lo[k] = axes.hi[k] = axes.value[k];
    return;
  }
  double lo = 0.0, hi = 0.0;
  if (!number(spec.substr(0, colon), lo) || !number(spec.substr(colon + 1), hi))
    throw Failure(name + ": expected a value or LO:HI, found '" + spec + "'");
  if (!(lo < hi)) throw Failure(name + ": the lower bound " + shortest(lo) + " is not below the upper one " + shortest(hi));
  axes.free[k] = true;
  axes.lo[k] = lo;
  axes.hi[k] = hi;
}

Options parse_options(int argc, char** argv) {
  Options o;
  CLI::App app{
      "The ground state and the static fission path of atomic nuclei, found by minimisation on the energy of "
      "nucdef-surface's points (the same bits for the same betas).  The ground state is the lowest minimum over "
      "the free multipoles from a spherical, a prolate and an oblate start; with --to, the path goes from it in "
      "steps of beta2 to that elongation, the energy minimised over the other free multipoles at each step, jumps "
      "between valleys crossed at their lowest pass, and its humps and wells of at least 0.2 MeV reported: inner "
      "barrier, second well, outer barrier.  One row a nucleus, in the order given, on all cores.\n\n"
      "NUCLEUS: A:Z (240:94), 240Pu or Pu240, 'table' for every record of the parameter file, or @FILE.\n\n"
      "A multipole is fixed at a VALUE or free between LO:HI (write a negative one as --beta4=-0.3:0.5).  "
      "A shape and its mirror image have the same energy: the first free odd multipole is kept >= 0.\n",
      kProgram};
  app.add_option("NUCLEUS", o.nuclei, "nuclei: A:Z, 240Pu, Pu240, table, @FILE")->required();
  app.add_option("--params", o.params,
                 "density parameter file in the DENSPARA.SKM format (default: DENSPARA.SKM here if there is one, "
                 "else the shipped one); a nucleus it lacks is fitted as nucdef-fit does");
  for (size_t k = 0; k < 5; ++k)
    app.add_option(std::string("--") + BETA_NAMES[k], o.beta[k],
                   std::string(BETA_NAMES[k]) + ": VALUE or LO:HI (default " + o.beta[k] + ")" +
                       (k == 0 ? "; the bounds of the ground state's beta2 (the path goes on to --to)" : ""));
  app.add_option("--to", o.to, "follow the fission path from the ground state to this beta2");
  app.add_option("--step", o.step, "the path's step in beta2 (default 0.05)");
  app.add_option("-o,--output", o.output, "the table (CSV), one row a nucleus; default standard output");
  app.add_option("--path", o.path, "write the path of every nucleus (one row a point, with its humps and wells) to this CSV file");
  app.add_option("-j,--jobs", o.jobs, "worker threads (default: every core this process may use; one a rank in an MPI job)")
      ->check(CLI::PositiveNumber);
  app.add_flag("--resume", o.resume, "continue the table of -o (and --path) after an interruption");
  app.add_option("--shard", o.shard,
                 "compute only shard K of N of the nuclei (K-1, K-1+N, ...) into the table of -o, for job arrays; "
                 "join the shards with 'nucdef-search merge'");
  app.add_flag("--shell", o.shell,
               "minimise E_tot = E + the shell and pairing correction (as nucdef-surface --shell), not E");
  app.set_version_flag("--version", kVersion);
  parse_command_line(app, argc, argv);
  return o;
}

// ---- The run ---------------------------------------------------------------

struct Plan {
  Options o;
  std::string params_path;
  std::vector<DensityRecord> records;
  SearchRun run;
  std::optional<ShardId> shard;
  std::vector<size_t> held;     // the nuclei of this table, in row order
  std::vector<size_t> missing;  // held nuclei that the parameter file lacks
  int jobs = 1;

  std::string manifest() const {
    std::string m = search_manifest(run, shard ? &held : nullptr);
    if (shard) m += "shard " + std::to_string(shard->index) + "/" + std::to_string(shard->count) + "\n";
    if (shard && !o.path.empty()) m += "path " + o.path + "\n";
    return m;
  }
};

void make_plan(Plan& p, int argc, char** argv, const Cluster& cluster) {
  p.o = parse_options(argc, argv);
  const Options& o = p.o;
  if (o.resume && o.output.empty()) throw Failure("--resume needs the table's file, -o FILE");
  if (!o.path.empty() && o.path == o.output) throw Failure("--path and -o name the same file");
  if (cluster.size() > 1 && o.jobs > 1)
    throw Failure("-j " + std::to_string(o.jobs) + ": in an MPI job every rank computes on one thread; start one rank a core instead");
  p.jobs = cluster.size() > 1 ? 1 : o.jobs > 0 ? o.jobs : available_cores();
  if (!o.shard.empty()) {
    ShardId id;
    std::string why;
    if (!parse_shard(o.shard, id, why)) throw Failure("--shard: " + why);
    if (o.output.empty()) throw Failure("--shard needs -o FILE: the merge finds the shard's manifest beside it");
    p.shard = id;
  }
  SearchSettings& s = p.run.settings;
  for (size_t k = 0; k < 5; ++k) parse_bounds(o.beta[k], k, s.axes);
  if (!s.axes.free[0] && !o.to.empty()) throw Failure("--to: the path steps in beta2, which --beta2 fixes");
  // The mirror image: the first free odd multipole stays >= 0.
  for (size_t k : {size_t{1}, size_t{3}}) {
    if (!s.axes.free[k]) {
      if (s.axes.value[k] != 0.0) break;
      continue;
    }
    if (s.axes.lo[k] < 0.0) {
      if (!(s.axes.hi[k] > 0.0)) throw Failure(std::string("--") + BETA_NAMES[k] + ": give the mirror image's bounds, >= 0");
      s.axes.lo[k] = 0.0;
    }
    break;
  }
  if (!o.to.empty()) {
    double to = 0.0, step = 0.0;
    if (!number(o.to, to)) throw Failure("--to: expected a value of beta2, found '" + o.to + "'");
    if (!number(o.step, step) || !(step > 0.0) || step > 1.0)
      throw Failure("--step: expected a step of beta2 above 0 and at most 1, found '" + o.step + "'");
    s.path_to = to;
    s.path_step = step;
  }
  p.run.shell = o.shell;
  setup_step([&] {
    p.params_path = parameter_file_path(o.params, NUCDEF_DATA_DIR "/DENSPARA.SKM");
    p.records = read_parameter_file(p.params_path);
    const std::vector<Nuclide> nuclei = expand_nuclei(o.nuclei, p.params_path, p.records);
    check_point_count(nuclei.size(), 1, false, "");
    p.run.nuclei = resolve_parameters(nuclei, p.params_path, p.records);
  });
  p.held = p.shard ? search_shard_nuclei(p.run.nuclei.size(), p.shard->index, p.shard->count)
                   : search_shard_nuclei(p.run.nuclei.size(), 1, 1);
  for (size_t k : p.held)
    if (p.run.nuclei[k].source == "fit") p.missing.push_back(k);
}

void fit_missing(Plan& p, Cluster& cluster) {
  std::vector<std::pair<int, int>> distinct;
  for (size_t k : p.missing) distinct.emplace_back(p.run.nuclei[k].nuclide.A, p.run.nuclei[k].nuclide.Z);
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
    p.run.nuclei[k].params = fitted_parameters(fits[{p.run.nuclei[k].nuclide.A, p.run.nuclei[k].nuclide.Z}]);
}

// A worker's state: its workspace; the rule is shared.
struct Worker {
  PointWorkspace work;
};

// The search of nucleus k: its table row, then its path rows.
std::string search_unit(const SearchRun& run, size_t k, const EnergyRule& rule, Worker& w) {
  const NucleusEntry& n = run.nuclei[k];
  const int A = n.nuclide.A, Z = n.nuclide.Z;
  NucleusReference nucleus;
  try {
    nucleus = prepare_nucleus(A, Z, n.params, rule, w.work);
    if (run.shell) add_shell_correction(A, Z, Deformation{}, nucleus.spherical, w.work);
  } catch (const PointError& e) {
    throw PointError(nuclide_name(n.nuclide) + " at the spherical shape: " + e.what());
  }
  const double reach_base = std::max(n.params.RP, n.params.RN), margin = kSurfaceMargin * std::max(n.params.AP, n.params.AN);
  const ShapeFunction energy = [&](const Deformation& d) -> std::optional<ShapeEnergy> {
    const ShapeRange range = shape_range(d, nucleus.state.PI);
    if (!(range.min > 0.0) || reach_base * range.max + margin > nucleus.state.RMAX) return std::nullopt;
    ShapeEnergy e;
    try {
      e.point = point_energy(nucleus, d, rule, w.work);
      if (run.shell) add_shell_correction(A, Z, d, e.point, w.work);
    } catch (const PointError& x) {
      std::string where = nuclide_name(n.nuclide) + " at";
      for (size_t i = 0; i < 5; ++i) where += std::string(i ? ", " : " ") + BETA_NAMES[i] + " = " + shortest(d.beta[i]);
      throw PointError(where + ": " + x.what());
    }
    e.energy = run.shell ? e.point.shell.E_tot : e.point.E;
    e.beta2_q = quadrupole_beta2(A, Z, e.point.Q0_p);
    return e;
  };
  const SearchResult r = search_nucleus(energy, run.settings);
  const double e_sph = run.shell ? nucleus.spherical.shell.E_tot : nucleus.spherical.E;
  return search_row(run, k, e_sph, r) + search_path_rows(run, k, r);
}

// The line on standard error for a nucleus done.
std::string nucleus_line(const SearchRun& run, size_t k, const std::string& row) {
  // The fields of the row: E_sph is field 2, the ground state 3..7, E_def_gs 10.
  std::vector<std::string> f;
  for (size_t b = 0, c; b <= row.size(); b = c + 1) {
    c = row.find_first_of(",\n", b);
    if (c == std::string::npos) c = row.size();
    f.push_back(row.substr(b, c - b));
    if (row[c] == '\n') break;
  }
  auto fixed = [](const std::string& field, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, std::strtod(field.c_str(), nullptr));
    return std::string(buf);
  };
  std::string s = nuclide_name(run.nuclei[k].nuclide) + ": ground state " + (run.shell ? "E_tot - E_tot_sph = " : "E_def = ") +
                  fixed(f[10], 3) + " MeV at";
  bool first = true;
  for (size_t i = 0; i < 5; ++i)
    if (run.settings.axes.free[i]) {
      s += std::string(first ? " " : ", ") + BETA_NAMES[i] + " = " + fixed(f[3 + i], 3);
      first = false;
    }
  if (run.settings.path_to) {
    const std::string header = search_header(run);
    std::vector<std::string> names;
    for (size_t b = 0, c; b < header.size(); b = c + 1) {
      c = header.find_first_of(",\n", b);
      names.push_back(header.substr(b, c - b));
    }
    for (const char* feature : {"inner", "well2", "outer"}) {
      const size_t at = static_cast<size_t>(std::find(names.begin(), names.end(), std::string("E_") + feature) - names.begin());
      if (at < f.size() && !f[at].empty()) s += std::string(", ") + feature + " " + fixed(f[at], 2) + " MeV";
    }
  }
  const size_t points = f.size() - 6;
  s += ", " + f[points] + " points";
  return s;
}

int run(int argc, char** argv, Cluster& cluster) {
  Plan p;
  cluster.together([&] { make_plan(p, argc, argv, cluster); });
  cluster.together([&] {
    const std::string mine = p.manifest() + p.params_path;
    if (cluster.share(mine) != mine)
      throw Failure("rank " + std::to_string(cluster.rank()) + " was given other arguments or parameters than rank 0 "
                    "(its parameter file " + p.params_path + ")");
  });
  cluster.together([&] { fit_missing(p, cluster); });
  const SearchRun& run = p.run;
  const std::string manifest = p.manifest();

  int table_fd = STDOUT_FILENO, path_fd = -1;
  std::string table_name = "standard output";
  size_t kept = 0;
  cluster.together([&] {
    if (!cluster.root()) return;
    const Options& o = p.o;
    if (!o.path.empty()) check_writable_directory(o.path);
    bool fresh = true;
    std::uintmax_t path_keep = 0;
    if (!o.output.empty()) {
      table_name = o.output;
      check_writable_directory(o.output);
      if (o.resume && exists(o.output)) {
        const std::string manifest_path = o.output + ".manifest";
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
        SearchTableState st;
        try {
          st = scan_search_table(o.output, run, p.held);
          if (!o.path.empty() && st.keep > 0) {
            if (!exists(o.path)) throw SearchTableError(o.path + " is missing: the paths of the table's rows are lost");
            path_keep = scan_search_path(o.path, run, p.held, st.rows);
          }
        } catch (const SearchTableError& e) {
          throw Failure(std::string(e.what()) + "; not resumed");
        }
        kept = st.rows;
        fresh = st.keep == 0;
        table_fd = ::open(o.output.c_str(), O_WRONLY);
        if (table_fd < 0) throw Failure("cannot open " + o.output + ": " + system_reason());
        if (::ftruncate(table_fd, static_cast<off_t>(st.keep)) != 0 || ::lseek(table_fd, 0, SEEK_END) < 0)
          throw Failure("cannot write " + o.output + ": " + system_reason());
      } else {
        replace_file(o.output + ".manifest", manifest);
        table_fd = ::open(o.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (table_fd < 0) throw Failure("cannot create " + o.output + ": " + system_reason());
      }
    }
    if (!o.path.empty()) {
      if (!fresh) {
        path_fd = ::open(o.path.c_str(), O_WRONLY);
        if (path_fd < 0) throw Failure("cannot open " + o.path + ": " + system_reason());
        if (::ftruncate(path_fd, static_cast<off_t>(path_keep)) != 0 || ::lseek(path_fd, 0, SEEK_END) < 0)
          throw Failure("cannot write " + o.path + ": " + system_reason());
      } else {
        path_fd = ::open(o.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (path_fd < 0) throw Failure("cannot create " + o.path + ": " + system_reason());
        write_all(path_fd, path_header(), o.path);
      }
    }
    if (fresh) write_all(table_fd, search_header(run), table_name);
  });
  const size_t first = std::stoul(cluster.share(std::to_string(kept)));

  const EnergyRule rule;
  std::vector<Worker> workers(static_cast<size_t>(p.jobs));
  std::exception_ptr failure;
  try {
    std::unique_ptr<TextExecutor> executor = cluster.text_executor(p.jobs);
    executor->run(
        first, p.held.size(),
        [&](size_t u, int w) { return search_unit(run, p.held[u], rule, workers[static_cast<size_t>(w)]); },
        [&](size_t u, const std::string& bytes) {
          const size_t k = p.held[u];
          const size_t end = bytes.find('\n') + 1;
          const std::string row = bytes.substr(0, end);
          if (path_fd >= 0) write_all(path_fd, bytes.substr(end), p.o.path);
          write_all(table_fd, row, table_name);
          std::fprintf(stderr, "%s: %s\n", kProgram, nucleus_line(run, k, row).c_str());
        });
  } catch (...) {
    failure = std::current_exception();
  }
  cluster.together([&] {
    if (failure) std::rethrow_exception(failure);
    if (!cluster.root()) return;
    for (auto [fd, name] : {std::pair{table_fd, p.o.output}, std::pair{path_fd, p.o.path}})
      if (fd >= 0 && fd != STDOUT_FILENO && (::fsync(fd) != 0 || ::close(fd) != 0))
        throw Failure("cannot write " + name + ": " + system_reason());
  });
  return 0;
}

// nucdef-search merge PART... [-o FILE] [--path FILE]
int merge(int argc, char** argv, Cluster& cluster) {
  std::vector<std::string> parts;
  std::string output, path;
  CLI::App app{
      "Joins the tables of the shards of one nucdef-search run (made with --shard K/N, each with its manifest "
      "beside it) into the bytes of the table a single run makes, with its manifest, and with --path the path "
      "files the shards' manifests name.  All N shards must be there, each once, of the same arguments and "
      "parameters, and complete.  Nothing is written otherwise.\n",
      std::string(kProgram) + " merge"};
  app.add_option("PART", parts, "the shards' tables")->required();
  app.add_option("-o,--output", output, "the whole table (CSV), with its manifest beside it; default standard output");
  app.add_option("--path", path, "the whole path file");
  app.set_version_flag("--version", kVersion);
  parse_command_line(app, argc, argv);
  if (cluster.size() > 1) throw Failure("merge runs in one process, not under mpirun");
  if (!path.empty() && path == output) throw Failure("--path and -o name the same file");
  for (const std::string& part : parts)
    if (part == output || part == path) throw Failure(part + " is one of the shards");
  if (!output.empty()) check_writable_directory(output);
  if (!path.empty()) check_writable_directory(path);
  MergedSearch m;
  try {
    m = merge_search_shards(parts, !path.empty());
  } catch (const SearchTableError& e) {
    throw Failure(e.what());
  }
  if (!path.empty()) replace_file(path, m.path);
  if (output.empty()) {
    write_all(STDOUT_FILENO, m.table, "standard output");
  } else {
    replace_file(output + ".manifest", m.manifest);
    replace_file(output, m.table);
  }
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
    status = e.status;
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
  if (status != 0 && cluster->size() > 1 && !cluster->failure_agreed()) cluster->abort(status);
  return status;
}
