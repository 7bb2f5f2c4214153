// nucdef-chart: the chart of nuclides as a table.  For a range of nuclei,
// the ground state of each, found as nucdef-search --shell finds it
// (search/search_command.hpp), and from the ground states the table of
// chart/chart_table.hpp: mass excesses beside the measured ones, separation
// energies, Q values and the drip lines.
//
//   nucdef-chart --Z LO:HI (--N LO:HI | --drip) [options]
//   mpirun -np N nucdef-chart ...
//   nucdef-chart --shard K/N -o PART ...
//   nucdef-chart merge [-o FILE] [--drip-lines FILE] PART...
//
// Files.  With -o FILE: FILE (the chart, written whole at the end), its
// manifest FILE.manifest, and FILE.ground-states, the table of ground states
// (nucdef-search's format) that grows one row a nucleus as the nuclei are
// done and that --resume continues.  Without -o the ground states stay in
// memory and the chart goes to standard output at the end.  A shard's -o
// PART is its table of ground states (with PART.manifest); the merge joins
// the shards' ground states and makes the chart from them.
//
// One nucleus is one work unit: the units run on every core (or on the ranks
// of an MPI job, surface/cluster.hpp) and their rows are written in the
// order of the nuclei, whatever the number of threads or ranks.
//
// Exit status: 0 done; 1 a shape could not be computed (the rows before its
// nucleus are written); 2 bad input, a file that cannot be read or written,
// or a table of other arguments (one line on stderr; nothing created or
// changed when the input is bad).
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "chart_select.hpp"
#include "chart_table.hpp"
#include "cluster.hpp"
#include "command_main.hpp"
#include "executor.hpp"
#include "input.hpp"
#include "mass.hpp"
#include "nuclide.hpp"
#include "output.hpp"
#include "printable.hpp"
#include "search_command.hpp"
#include "search_table.hpp"
#include "shard.hpp"
#include "surface_setup.hpp"

namespace {

constexpr const char* kProgram = "nucdef-chart";
constexpr const char* kVersion = "nucdef-chart 1.0";
constexpr const char* kMeasuredFile = "ame2020_masses.csv";
constexpr const char* kGroundStates = ".ground-states";

template <class Part>
void setup_step(Part&& part) {
  try {
    part();
  } catch (const SurfaceSetupError& e) {
    throw Failure(e.what());
  } catch (const SearchOptionError& e) {
    throw Failure(e.what());
  } catch (const MeasuredMassError& e) {
    throw Failure(e.what());
  } catch (const SearchTableError& e) {
    throw Failure(e.what());
  } catch (const ChartError& e) {
    throw Failure(e.what());
  }
}

// Progress: nuclei done of total, rate, time left.  On a terminal one line
// rewritten at most four times a second; when standard error is a file or a
// pipe (a batch job's log) a line of its own every 30 seconds; none when the
// chart itself goes to the same terminal.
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
      return;
    }
    if (now - last_ < std::chrono::milliseconds(250) && done < total_) return;
    last_ = now;
    std::fputs(("\r\033[K" + status(done, now)).c_str(), stderr);
    shown_ = true;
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
      std::snprintf(line, sizeof line, "%s: %zu of %zu nuclei, %.1f s a nucleus, %ld:%02ld:%02ld left", kProgram, done,
                    total_, 1.0 / rate, left / 3600, left / 60 % 60, left % 60);
    } else {
      std::snprintf(line, sizeof line, "%s: %zu of %zu nuclei", kProgram, done, total_);
    }
    return line;
  }
  bool tty_, quiet_, shown_ = false;
  size_t done0_, total_;
  clock::time_point start_, last_;
};

// ---- The chart from the ground states ----------------------------------------

struct ChartText {
  std::string chart, drip;
  std::string beyond;  // drip lines beyond the computed range, in words
  size_t light = 0, unbound = 0;  // rows outside the model's reach
};

ChartText chart_from(const std::string& ground_states, const std::string& name, const MeasuredMasses& measured) {
  ChartText t;
  setup_step([&] {
    const ChartInput input = parse_ground_states(ground_states, name);
    const Chart chart = make_chart(input, measured);
    t.chart = chart_csv(input, chart);
    t.drip = drip_lines_csv(chart);
    t.beyond = drip_lines_beyond(chart);
    for (const ChartRow& r : chart.rows) {
      t.light += r.reach == "light";
      t.unbound += r.reach == "unbound";
    }
  });
  return t;
}

void note_reach(const ChartText& t) {
  if (t.light + t.unbound > 0)
    std::fprintf(stderr, "%s: %zu of the nuclei lie outside the model's reach (the column reach): %zu light (A < 40), "
                 "%zu unbound\n", kProgram, t.light + t.unbound, t.light, t.unbound);
  if (!t.beyond.empty())
    std::fprintf(stderr, "%s: beyond the computed range (no unbound nucleus found): %s\n", kProgram, t.beyond.c_str());
}

// ---- The command line ------------------------------------------------------

struct Options {
  std::string Z, N, output, drip_lines, measured, shard;
  bool drip = false, resume = false;
  int margin = kDefaultDripMargin;
  int jobs = 0;
  SearchShapeOptions shape;
};

Options parse_options(int argc, char** argv) {
  Options o;
  CLI::App app{
      "The chart of nuclides as a table: for every nucleus of a range, its ground state found as nucdef-search "
      "--shell finds it (E_gs = E_tot, with the shell and pairing correction), and from the ground states the "
      "atomic mass excess in MeV beside the measured one (the 2020 Atomic Mass Evaluation), the separation "
      "energies S_n, S_2n, S_p, S_2p, Q_alpha and Q_beta_minus from the model's own masses, and the drip lines "
      "that the model finds.  One row a nucleus, Z ascending, N ascending within each Z, on all cores.\n\n"
      "The nuclei: every pair of --Z and --N, or with --drip every N of each Z between the drip lines of a "
      "liquid drop widened by --drip-margin on both sides.\n",
      kProgram};
  app.add_option("--Z", o.Z, "the proton numbers: LO:HI or Z")->required();
  app.add_option("--N", o.N, "the neutron numbers: LO:HI or N (every pair with --Z)");
  app.add_flag("--drip", o.drip, "for each Z, the neutron numbers between a liquid drop's drip lines, widened by --drip-margin");
  app.add_option("--drip-margin", o.margin,
                 "the neutrons added on both sides of the liquid drop's drip lines with --drip (default 6)")
      ->check(CLI::Range(0, kMaxDripMargin));
  add_search_shape_options(app, o.shape, "; the bounds of the ground state's beta2");
  app.add_option("-o,--output", o.output,
                 "the chart (CSV), with FILE.manifest and the ground states FILE.ground-states beside it; default "
                 "standard output");
  app.add_option("--drip-lines", o.drip_lines, "write the drip lines the model finds (CSV) to this file");
  app.add_option("--measured", o.measured,
                 "the measured masses, in the format of the shipped ame2020_masses.csv (default: the shipped one)");
  app.add_option("-j,--jobs", o.jobs, "worker threads (default: every core this process may use; one a rank in an MPI job)")
      ->check(CLI::PositiveNumber);
  app.add_flag("--resume", o.resume, "continue the ground states of -o after an interruption, then write the chart");
  app.add_option("--shard", o.shard,
                 "compute only shard K of N of the nuclei (K-1, K-1+N, ...) into the table of ground states -o PART, "
                 "for job arrays; 'nucdef-chart merge' joins the shards and makes the chart");
  app.set_version_flag("--version", kVersion);
  parse_command_line(app, argc, argv);
  return o;
}

// ---- The run ---------------------------------------------------------------

struct Plan {
  Options o;
  ChartSelection selection;
  std::string params_path, measured_path;
  SearchRun run;
  std::optional<ShardId> shard;
  std::vector<size_t> held;     // the nuclei of this table, in row order
  std::vector<size_t> missing;  // held nuclei that the parameter file lacks
  int jobs = 1;

  // The manifest: the chart's lines, then the search's but for its first.
  std::string manifest() const {
    const std::string search = search_manifest(run, shard ? &held : nullptr);
    std::string m = std::string(kProgram) + " manifest 1\nselection " + describe_selection(selection) + "\n" +
                    search.substr(search.find('\n') + 1);
    if (shard) m += "shard " + std::to_string(shard->index) + "/" + std::to_string(shard->count) + "\n";
    return m;
  }
  // The table of ground states that grows with the run: a shard's -o, else
  // FILE.ground-states beside the chart (none without -o).
  std::string ground_states() const { return shard ? o.output : o.output.empty() ? "" : o.output + kGroundStates; }
};

void make_plan(Plan& p, int argc, char** argv, const Cluster& cluster) {
  p.o = parse_options(argc, argv);
  const Options& o = p.o;
  std::string why;
  if (!parse_number_range(o.Z, p.selection.Z, why)) throw Failure("--Z: " + why);
  if (p.selection.Z.lo < 1) throw Failure("--Z: a nucleus has at least one proton, found '" + o.Z + "'");
  if (o.drip == !o.N.empty()) throw Failure(o.drip ? "--drip chooses the neutron numbers: give it or --N, not both"
                                                   : "give the neutron numbers, --N LO:HI, or --drip");
  p.selection.drip = o.drip;
  p.selection.margin = o.margin;
  if (!o.drip) {
    NumberRange n;
    if (!parse_number_range(o.N, n, why)) throw Failure("--N: " + why);
    if (n.lo < 1) throw Failure("--N: a nucleus of the chart has at least one neutron, found '" + o.N + "'");
    p.selection.N = n;
  }
  if (o.resume && o.output.empty()) throw Failure("--resume needs the chart's file, -o FILE");
  if (!o.drip_lines.empty() && o.drip_lines == o.output) throw Failure("--drip-lines and -o name the same file");
  if (cluster.size() > 1 && o.jobs > 1)
    throw Failure("-j " + std::to_string(o.jobs) + ": in an MPI job every rank computes on one thread; start one rank a core instead");
  p.jobs = cluster.size() > 1 ? 1 : o.jobs > 0 ? o.jobs : available_cores();
  if (!o.shard.empty()) {
    ShardId id;
    if (!parse_shard(o.shard, id, why)) throw Failure("--shard: " + why);
    if (o.output.empty()) throw Failure("--shard needs -o PART: the shard's table of ground states");
    if (!o.drip_lines.empty()) throw Failure("--drip-lines: a shard makes no chart; give it to 'nucdef-chart merge'");
    p.shard = id;
  }
  // A chart is a table of masses: always with the shell correction.
  p.run.shell = true;
  setup_step([&] {
    apply_search_shape_options(o.shape, p.run);
    p.params_path = parameter_file_path(o.shape.params, shipped_parameter_file());
    p.measured_path = o.measured.empty() ? shipped_data_file(kMeasuredFile) : o.measured;
    const std::vector<DensityRecord> records = read_parameter_file(p.params_path);
    const std::vector<Nuclide> nuclei = chart_nuclei(p.selection);
    if (nuclei.size() > kSearchMaxNuclei)
      throw Failure(std::to_string(nuclei.size()) + " nuclei: more than " + std::to_string(kSearchMaxNuclei) +
                    ", the most one run computes; split the range over several runs");
    p.run.nuclei = resolve_parameters(nuclei, p.params_path, records);
  });
  p.held = search_shard_nuclei(p.run.nuclei.size(), p.shard ? p.shard->index : 1, p.shard ? p.shard->count : 1);
  for (size_t k : p.held)
    if (p.run.nuclei[k].source == "fit") p.missing.push_back(k);
}

// The files of a run, on rank 0: checked before any work (files/output.hpp),
// the table of ground states locked from then to the end.
struct RunFiles {
  FileSet set;
  std::optional<OutputTarget> chart, manifest, ground, drip;
  std::unique_ptr<OutputLock> lock;
};

void check_files(const Plan& p, RunFiles& f) {
  const Options& o = p.o;
  try {
    f.set.add_input(p.params_path, "the parameter file " + p.params_path);
    if (!p.shard) f.set.add_input(p.measured_path, "the measured masses " + p.measured_path);
    if (p.shard) {
      f.ground = f.set.add_output(o.output, OutputUse::file, "the shard's table -o " + o.output);
    } else if (!o.output.empty()) {
      f.chart = f.set.add_output(o.output, OutputUse::file, "the chart -o " + o.output);
      f.ground = f.set.add_output(p.ground_states(), OutputUse::file, "its ground states " + p.ground_states());
    } else {
      f.set.add_output_fd(STDOUT_FILENO, "standard output (the chart)");
    }
    if (!o.output.empty())
      f.manifest = f.set.add_output(o.output + ".manifest", OutputUse::file, "its manifest " + o.output + ".manifest");
    if (!o.drip_lines.empty())
      f.drip = f.set.add_output(o.drip_lines, OutputUse::stream, "the drip lines --drip-lines " + o.drip_lines);
    f.set.add_output_fd(STDERR_FILENO, "standard error");
    if (f.ground) f.lock = std::make_unique<OutputLock>(*f.ground, false);
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
}

// The table of ground states, resumed or started afresh, on rank 0.
struct OpenTable {
  std::optional<AppendingFile> out;  // none without -o: the rows stay in `rows_text`
  std::string rows_text;
  size_t rows = 0;  // complete rows kept
};

// An existing file of the run opened for appending after its first `keep`
// bytes (the rest, a torn row, cut off).
AppendingFile reopen(const OutputTarget& target, std::uintmax_t keep) {
  UniqueFd fd(::open(target.path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) throw Failure("cannot open " + target.given + ": " + std::strerror(errno));
  if (fd_identity(fd.get()) != target.id) throw Failure(target.given + " was replaced while it was being checked; not resumed");
  if (::ftruncate(fd.get(), static_cast<off_t>(keep)) != 0 || ::lseek(fd.get(), 0, SEEK_END) < 0)
    throw Failure("cannot write " + target.given + ": " + std::strerror(errno));
  return AppendingFile(fd.release(), target.given, true);
}

void open_table(const Plan& p, RunFiles& f, OpenTable& t) {
  const SearchRun& run = p.run;
  try {
    if (!f.ground) {
      t.rows_text = search_header(run);
      return;
    }
    if (p.o.resume && f.ground->exists) {
      setup_step([&] { check_resume_manifest(p.o.output, p.manifest(), run.density); });
      SearchTableState st;
      try {
        st = scan_search_table(f.ground->path(), run, p.held);
      } catch (const SearchTableError& e) {
        throw Failure(std::string(e.what()) + "; not resumed");
      }
      if (st.keep > 0) {
        t.rows = st.rows;
        t.out = reopen(*f.ground, st.keep);
        return;
      }
    }
    // A fresh table of ground states holding its header, the chart's header
    // alone (no chart yet), and their manifest replace the old ones together.
    Replacement ground(*f.ground), description(*f.manifest);
    std::optional<Replacement> chart;
    ground.write(search_header(run));
    description.write(p.manifest());
    if (f.chart) {
      setup_step([&] { chart.emplace(*f.chart).write(chart_csv(parse_ground_states(search_header(run), "header"), Chart{})); });
      commit_together({&ground, &*chart}, description);
    } else {
      commit_together(ground, description);
    }
    t.out = AppendingFile(ground.release_fd(), f.ground->given, true);
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
}

// The chart and the drip lines from the complete table of ground states, on
// rank 0.
void write_chart(const Plan& p, RunFiles& f, OpenTable& t) {
  std::string ground = t.rows_text;
  if (f.ground) {
    setup_step([&] {
      try {
        const UniqueFd fd = open_regular_input(f.ground->path(), f.ground->given);
        ground = read_whole(fd.get(), kSearchMaxFileBytes, f.ground->given);
      } catch (const InputError& e) {
        throw Failure(e.what());
      }
    });
  }
  MeasuredMasses measured;
  setup_step([&] { measured = read_measured_masses(p.measured_path); });
  const ChartText text = chart_from(ground, f.ground ? f.ground->given : "the ground states", measured);
  try {
    std::optional<Replacement> drip, chart;
    if (f.drip) drip.emplace(*f.drip).write(text.drip);
    if (f.chart) {
      chart.emplace(*f.chart).write(text.chart);
      commit_all({&*chart, drip ? &*drip : nullptr});
    } else {
      AppendingFile out(STDOUT_FILENO, "standard output", false);
      out.append(text.chart);
      commit_all({drip ? &*drip : nullptr});
    }
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
  note_reach(text);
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
  RunFiles files;
  cluster.together([&] {
    if (!cluster.root()) return;
    check_files(p, files);
    // The measured masses are read before any work, so that a bad table
    // costs no computation (and again, whole, for the chart at the end).
    if (!p.shard) setup_step([&] { read_measured_masses(p.measured_path); });
  });
  cluster.together([&] {
    // Most nuclei of a chart are fitted: one line says so, the manifest
    // records each one's parameters.
    size_t fitted = 0;
    try {
      fit_missing_parameters(p.run, p.missing, p.params_path, cluster, p.jobs, [&](const std::string&) { ++fitted; });
    } catch (const SearchOptionError& e) {
      throw Failure(e.what());
    }
    if (fitted > 0)
      std::fprintf(stderr, "%s: %zu %s not in %s: %s parameters come from nucdef-fit's minimisation "
                   "(the manifest records them)\n", kProgram, fitted, fitted == 1 ? "nucleus is" : "nuclei are",
                   printable(p.params_path).c_str(), fitted == 1 ? "its" : "their");
  });
  const SearchRun& run = p.run;
  OpenTable table;
  cluster.together([&] {
    if (cluster.root()) open_table(p, files, table);
  });
  const size_t first = std::stoul(cluster.share(std::to_string(table.rows)));

  const EnergyRule rule(run.density);
  std::vector<PointWorkspace> workers(static_cast<size_t>(p.jobs));
  std::exception_ptr failure;
  Progress progress(first, p.held.size(), !files.chart && !p.shard);
  try {
    std::unique_ptr<TextExecutor> executor = cluster.text_executor(p.jobs);
    executor->run(
        first, p.held.size(),
        [&](size_t u, int w) { return search_unit(run, p.held[u], rule, workers[static_cast<size_t>(w)]); },
        [&](size_t u, const std::string& row) {
          if (table.out)
            table.out->append(row);
          else
            table.rows_text += row;
          progress.update(u + 1);
        });
  } catch (...) {
    failure = std::current_exception();
  }
  progress.finish();
  cluster.together([&] {
    if (failure) std::rethrow_exception(failure);
    if (!cluster.root()) return;
    try {
      if (table.out) table.out->finish();
    } catch (const OutputError& e) {
      throw Failure(e.what());
    }
    if (!p.shard) write_chart(p, files, table);
  });
  return 0;
}

// nucdef-chart merge PART... [-o FILE] [--drip-lines FILE] [--measured FILE]
int merge(int argc, char** argv, Cluster& cluster) {
  std::vector<std::string> parts;
  std::string output, drip_lines, measured_path;
  CLI::App app{
      "Joins the tables of ground states of the shards of one nucdef-chart run (made with --shard K/N, each with "
      "its manifest beside it) and makes the chart from them: the bytes of the chart, the manifest, the ground "
      "states and the drip lines that a single run makes.  All N shards must be there, each once, of the same "
      "arguments and parameters, and complete.  Nothing is written otherwise.\n",
      std::string(kProgram) + " merge"};
  app.add_option("PART", parts, "the shards' tables of ground states")->required();
  app.add_option("-o,--output", output,
                 "the chart (CSV), with its manifest and FILE.ground-states beside it; default standard output");
  app.add_option("--drip-lines", drip_lines, "write the drip lines the model finds (CSV) to this file");
  app.add_option("--measured", measured_path,
                 "the measured masses, in the format of the shipped ame2020_masses.csv (default: the shipped one)");
  app.set_version_flag("--version", kVersion);
  parse_command_line(app, argc, argv);
  if (cluster.size() > 1) throw Failure("merge runs in one process, not under mpirun");
  if (!drip_lines.empty() && drip_lines == output) throw Failure("--drip-lines and -o name the same file");
  if (measured_path.empty()) measured_path = shipped_data_file(kMeasuredFile);
  FileSet set;
  std::optional<OutputTarget> chart_target, manifest_target, ground_target, drip_target;
  std::unique_ptr<OutputLock> lock;
  try {
    for (const std::string& part : parts) {
      set.add_input(part, "the shard " + part);
      set.add_input(part + ".manifest", "the shard's manifest " + part + ".manifest");
    }
    set.add_input(measured_path, "the measured masses " + measured_path);
    if (!output.empty()) {
      chart_target = set.add_output(output, OutputUse::file, "the chart -o " + output);
      manifest_target = set.add_output(output + ".manifest", OutputUse::file, "its manifest " + output + ".manifest");
      ground_target = set.add_output(output + kGroundStates, OutputUse::file, "its ground states " + output + kGroundStates);
    } else {
      set.add_output_fd(STDOUT_FILENO, "standard output (the chart)");
    }
    if (!drip_lines.empty()) drip_target = set.add_output(drip_lines, OutputUse::stream, "the drip lines --drip-lines " + drip_lines);
    if (chart_target) lock = std::make_unique<OutputLock>(*ground_target, false);
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
  MergedSearch m;
  MeasuredMasses measured;
  setup_step([&] {
    measured = read_measured_masses(measured_path);
    m = merge_search_shards(parts, false, {}, kProgram);
  });
  const ChartText text = chart_from(m.table, "the shards' ground states", measured);
  try {
    std::optional<Replacement> drip;
    if (drip_target) drip.emplace(*drip_target).write(text.drip);
    if (!chart_target) {
      AppendingFile out(STDOUT_FILENO, "standard output", false);
      out.append(text.chart);
      commit_all({drip ? &*drip : nullptr});
    } else {
      Replacement chart(*chart_target), ground(*ground_target), description(*manifest_target);
      chart.write(text.chart);
      ground.write(m.table);
      description.write(m.manifest);
      if (drip) drip->commit();
      commit_together({&ground, &chart}, description);
    }
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
  note_reach(text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cluster_command_main(argc, argv, kProgram, run, merge); }
