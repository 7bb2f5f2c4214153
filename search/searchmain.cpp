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
// computes the rest.  See docs/commands/nucdef-search.md and --help.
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
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cluster.hpp"
#include "command_main.hpp"
#include "executor.hpp"
#include "fit.hpp"
#include "grid.hpp"
#include "input.hpp"
#include "nuclide.hpp"
#include "output.hpp"
#include "point.hpp"
#include "search.hpp"
#include "reach.hpp"
#include "search_command.hpp"
#include "search_table.hpp"
#include "shard.hpp"
#include "shell.hpp"
#include "state.hpp"
#include "surface_setup.hpp"

namespace {

// The name that begins each line this command writes on standard error, and the name its parse
// errors and help give.
constexpr const char* kProgram = "nucdef-search";
constexpr const char* kVersion = "nucdef-search 1.0";

// Runs one step of the setup and rethrows its SurfaceSetupError as a Failure with the same
// message, so setup errors leave the command as every other failure does.
template <class Part>
void setup_step(Part&& part) {
  try {
    part();
  } catch (const SurfaceSetupError& e) {
    throw Failure(e.what());
  }
}

// ---- The command line ----------------------------------------------------

struct Options {
  std::vector<std::string> nuclei;
  SearchShapeOptions shape;
  // The step stays text until make_plan parses it, and only when --to is given; without --to a bad
  // --step is never looked at.
  std::string to, step = "0.05";
  std::string output, path, shard;
  // Zero means -j was not given; the check on the option refuses an explicit 0 or a negative
  // count.
  int jobs = 0;
  bool resume = false, shell = false;
};

// Reads the command line into Options; values are checked against one another later, in make_plan.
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
  // The shape options (multipole bounds or values, parameter file and the like) are shared with
  // the other search commands and applied to the run by apply_search_shape_options.
  add_search_shape_options(app, o.shape, "; the bounds of the ground state's beta2 (the path goes on to --to)");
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
               "minimise E_tot = E + the shell and pairing correction + the calibrated macroscopic correction (as nucdef-surface --shell; see --mass-correction), not E");
  app.set_version_flag("--version", kVersion);
  parse_command_line(app, argc, argv);
  return o;
}

// ---- The run ---------------------------------------------------------------

struct Plan {
  // Everything one rank needs to run, made identically on every rank from the same arguments and
  // parameter file.
  Options o;
  std::string params_path;
  std::vector<DensityRecord> records;
  SearchRun run;
  std::optional<ShardId> shard;
  std::vector<size_t> held;     // the nuclei of this table, in row order
  std::vector<size_t> missing;  // held nuclei that the parameter file lacks
  int jobs = 1;

  // For a shard, the run's manifest restricted to the shard's nuclei, then "shard K/N" and, with
  // --path, "path FILE" as given; merge reads these lines back to find and check the shard and its
  // path file. An unsharded run records neither line.
  std::string manifest() const {
    std::string m = search_manifest(run, shard ? &held : nullptr);
    if (shard) m += "shard " + std::to_string(shard->index) + "/" + std::to_string(shard->count) + "\n";
    if (shard && !o.path.empty()) m += "path " + o.path + "\n";
    return m;
  }
};

// Runs on every rank, checking the arguments before any file is read. The thread count: -j 8 in
// one process gives 8, no -j gives available_cores(), and any MPI job with more than one rank
// gives 1 a rank.
void make_plan(Plan& p, int argc, char** argv, const Cluster& cluster) {
  p.o = parse_options(argc, argv);
  const Options& o = p.o;
  // Resuming needs a file whose kept rows can be read back; standard output cannot be.
  if (o.resume && o.output.empty()) throw Failure("--resume needs the table's file, -o FILE");
  // One file cannot take both the table and the path rows.
  if (!o.path.empty() && o.path == o.output) throw Failure("--path and -o name the same file");
  if (cluster.size() > 1 && o.jobs > 1)
    throw Failure("-j " + std::to_string(o.jobs) + ": in an MPI job every rank computes on one thread; start one rank a core instead");
  p.jobs = cluster.size() > 1 ? 1 : o.jobs > 0 ? o.jobs : available_cores();
  if (!o.shard.empty()) {
    ShardId id;
    std::string why;
    if (!parse_shard(o.shard, id, why)) throw Failure("--shard: " + why);
    // The shard's manifest is written as the table's name plus ".manifest", which standard output
    // has no place for.
    if (o.output.empty()) throw Failure("--shard needs -o FILE: the merge finds the shard's manifest beside it");
    p.shard = id;
  }
  SearchSettings& s = p.run.settings;
  p.run.shell = o.shell;
  try {
    apply_search_shape_options(o.shape, p.run);
  } catch (const SearchOptionError& e) {
    throw Failure(e.what());
  }
  // The path steps beta2 from the ground state to --to, so beta2 must be free.
  if (!s.axes.free[0] && !o.to.empty()) throw Failure("--to: the path steps in beta2, which --beta2 fixes");
  if (!o.to.empty()) {
    double to = 0.0, step = 0.0;
    if (!parse_search_number(o.to, to)) throw Failure("--to: expected a value of beta2, found '" + o.to + "'");
    // The negated comparison also refuses NaN; the step must lie in (0, 1].
    if (!parse_search_number(o.step, step) || !(step > 0.0) || step > 1.0)
      throw Failure("--step: expected a step of beta2 above 0 and at most 1, found '" + o.step + "'");
    s.path_to = to;
    s.path_step = step;
  }
  setup_step([&] {
    p.params_path = parameter_file_path(o.shape.params, shipped_parameter_file());
    p.records = read_parameter_file(p.params_path);
    // The limit is checked on the expanded list, so 'table' or an @FILE that yields too many
    // nuclei is refused before parameters are resolved for them.
    const std::vector<Nuclide> nuclei = expand_nuclei(o.nuclei, p.params_path, p.records);
    if (nuclei.size() > kSearchMaxNuclei)
      throw Failure(std::to_string(nuclei.size()) + " nuclei: more than " + std::to_string(kSearchMaxNuclei) +
                    ", the most one run searches; split them over several runs");
    p.run.nuclei = resolve_parameters(nuclei, p.params_path, p.records);
  });
  // Without --shard the table holds shard 1 of 1, every nucleus in the order given, so the rest of
  // the run needs no separate unsharded case.
  p.held = p.shard ? search_shard_nuclei(p.run.nuclei.size(), p.shard->index, p.shard->count)
                   : search_shard_nuclei(p.run.nuclei.size(), 1, 1);
  // A nucleus whose parameters are marked "fit" has no record in the parameter file; only those
  // held by this table are fitted.
  for (size_t k : p.held)
    if (p.run.nuclei[k].source == "fit") p.missing.push_back(k);
}

// Fits the spherical parameters of the held nuclei that lack them, on every rank and with the
// run's threads, writing each note on standard error; a SearchOptionError becomes a Failure.
void fit_missing(Plan& p, Cluster& cluster) {
  try {
    fit_missing_parameters(p.run, p.missing, p.params_path, cluster, p.jobs, [](const std::string& note) {
      std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
    });
  } catch (const SearchOptionError& e) {
    throw Failure(e.what());
  }
}

// The line on standard error for a nucleus done.
std::string nucleus_line(const SearchRun& run, size_t k, const std::string& row) {
  // The fields of the row: E_sph is field 2, the ground state 3..7, E_def_gs 10.
  std::vector<std::string> f;
  // Splits the row at each comma up to its first line feed, keeping empty fields so that each
  // index is the column's index in the header.
  for (size_t b = 0, c; b <= row.size(); b = c + 1) {
    c = row.find_first_of(",\n", b);
    if (c == std::string::npos) c = row.size();
    f.push_back(row.substr(b, c - b));
    if (row[c] == '\n') break;
  }
  // Formats a field with `digits` decimals; an empty or non-numeric field reads as 0.
  auto fixed = [](const std::string& field, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, std::strtod(field.c_str(), nullptr));
    return std::string(buf);
  };
  // f[10] is E_def_gs (A, Z, E_sph, five betas, gs_beta2_Q and E_gs come first); with the shell
  // correction it is a difference of E_tot and is labelled so.
  std::string s = nuclide_name(run.nuclei[k].nuclide) + ": ground state " + (run.shell ? "E_tot - E_tot_sph = " : "E_def = ") +
                  fixed(f[10], 3) + " MeV at";
  bool first = true;
  // Only free multipoles are printed; BETA_NAMES[i] names the ground state's column 3 + i.
  for (size_t i = 0; i < 5; ++i)
    if (run.settings.axes.free[i]) {
      s += std::string(first ? " " : ", ") + BETA_NAMES[i] + " = " + fixed(f[3 + i], 3);
      first = false;
    }
  // Each feature column is found by name and printed only when the row has a value there; an empty
  // field means the path has no such feature.
  if (run.settings.path_to)
    for (const char* feature : {"inner", "well2", "outer"}) {
      const std::optional<size_t> at = search_column(run, std::string("E_") + feature);
      if (at && *at < f.size() && !f[*at].empty()) s += std::string(", ") + feature + " " + fixed(f[*at], 2) + " MeV";
    }
  // The points column is counted from the end: it is followed by a_p, R_p_sph, a_n, R_n_sph and
  // params, so in a row of 30 fields it is field 24.
  const size_t points = f.size() - 6;
  s += ", " + f[points] + " points";
  // The reach column exists only in tables with the macroscopic correction; a reach other than
  // inside adds its note to the line.
  if (const std::optional<size_t> at = search_column(run, "reach"); at && *at < f.size())
    if (const std::optional<Reach> r = reach_of_word(f[*at]); r && *r != Reach::inside) s += "; " + reach_note(*r);
  return s;
}

// The files of a run, on rank 0: checked before any work (files/output.hpp),
// the table locked from then to the end.
struct RunFiles {
  // Every input and output of the run, registered together so they are checked against one another
  // before work begins.
  FileSet set;
  std::optional<OutputTarget> table, manifest, path;
  // Held while the RunFiles lives, which in run is to the end of the run.
  std::unique_ptr<OutputLock> lock;
};

// Registers the parameter file, each @FILE list and every output; any OutputError is rethrown as a
// Failure, so nothing has been computed or written yet.
void check_files(const Plan& p, RunFiles& f) {
  const Options& o = p.o;
  try {
    f.set.add_input(p.params_path, "the parameter file " + p.params_path);
    for (const std::string& a : o.nuclei)
      if (a.starts_with("@")) f.set.add_input(a.substr(1), "the list of nuclei " + a);
    if (!o.output.empty()) {
      f.table = f.set.add_output(o.output, OutputUse::file, "the table -o " + o.output);
      f.manifest = f.set.add_output(o.output + ".manifest", OutputUse::file, "its manifest " + o.output + ".manifest");
    } else {
      // Standard output is registered as a descriptor, so a file given for another role is checked
      // against it too.
      f.set.add_output_fd(STDOUT_FILENO, "standard output (the table)");
    }
    // The path file grows with the table and is resumed with it: a file
    // beside a table of -o, a stream as well beside standard output.
    if (!o.path.empty())
      f.path = f.set.add_output(o.path, o.output.empty() ? OutputUse::stream : OutputUse::file,
                                "the path file --path " + o.path);
    // Standard error takes the per-nucleus lines, so it is registered as an output as well.
    f.set.add_output_fd(STDERR_FILENO, "standard error");
    if (f.table) f.lock = std::make_unique<OutputLock>(*f.table, false);
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
}

// The table of -o (or standard output) and the path file, resumed or started
// afresh, on rank 0.
struct OpenTable {
  AppendingFile out{STDOUT_FILENO, "standard output", false};
  std::optional<AppendingFile> path;
  size_t rows = 0;  // complete rows kept
};

// An existing file of the run opened for appending after its first `keep`
// bytes (the rest, a torn row, cut off).
AppendingFile reopen(const OutputTarget& target, std::uintmax_t keep) {
  // O_NOFOLLOW refuses to follow a symbolic link in place of the file that was checked.
  UniqueFd fd(::open(target.path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) throw Failure("cannot open " + target.given + ": " + std::strerror(errno));
  // The file must still be the one whose identity was recorded when the outputs were checked.
  if (fd_identity(fd.get()) != target.id) throw Failure(target.given + " was replaced while it was being checked; not resumed");
  // Cutting at `keep` drops the torn last row; the seek puts the next append right after the kept
  // bytes.
  if (::ftruncate(fd.get(), static_cast<off_t>(keep)) != 0 || ::lseek(fd.get(), 0, SEEK_END) < 0)
    throw Failure("cannot write " + target.given + ": " + std::strerror(errno));
  return AppendingFile(fd.release(), target.given, true);
}

// On rank 0, either resumes the table and path file after their complete rows or writes fresh
// files holding only their headers; t.rows is the number of rows kept.
void open_table(const Plan& p, RunFiles& f, const std::string& manifest, OpenTable& t) {
  const SearchRun& run = p.run;
  try {
    if (p.o.resume && f.table && f.table->exists) {
      // A table is resumed only under the same manifest as this run's.
      setup_step([&] { check_resume_manifest(p.o.output, manifest, p.run.density); });
      SearchTableState st;
      std::uintmax_t path_keep = 0;
      try {
        st = scan_search_table(f.table->path(), run, p.held);
        // The path file is scanned only when the table kept something, and only for the nuclei of
        // its st.rows complete rows; a path file that is gone while rows remain stops the resume.
        if (f.path && st.keep > 0) {
          if (!f.path->exists) throw SearchTableError(p.o.path + " is missing: the paths of the table's rows are lost");
          path_keep = scan_search_path(f.path->path(), run, p.held, st.rows);
        }
      } catch (const SearchTableError& e) {
        throw Failure(std::string(e.what()) + "; not resumed");
      }
      // When nothing is kept, the files are started afresh below, as without --resume.
      if (st.keep > 0) {
        t.rows = st.rows;
        t.out = reopen(*f.table, st.keep);
        if (f.path) t.path = reopen(*f.path, path_keep);
        return;
      }
    }
    // Without -o the header goes to standard output and the path file is committed at once, since
    // there is no manifest to commit with it.
    if (!f.table) {
      t.out.append(search_header(run));
      if (f.path) {
        Replacement q(*f.path);
        q.write(path_header());
        q.commit();
        t.path = AppendingFile(q.release_fd(), p.o.path, !f.path->is_stream());
      }
      return;
    }
    // A fresh table and path file holding their headers, and their manifest,
    // replace the old ones together.
    Replacement table(*f.table), description(*f.manifest);
    std::optional<Replacement> q;
    table.write(search_header(run));
    description.write(manifest);
    if (f.path) {
      q.emplace(*f.path).write(path_header());
      commit_together({&table, &*q}, description);
      t.path = AppendingFile(q->release_fd(), p.o.path, true);
    } else {
      commit_together(table, description);
    }
    t.out = AppendingFile(table.release_fd(), p.o.output, true);
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
}

// Each stage runs inside cluster.together, so a Failure on any rank stops every rank at the same
// stage; only rank 0 checks and opens the files.
int run(int argc, char** argv, Cluster& cluster) {
  Plan p;
  cluster.together([&] { make_plan(p, argc, argv, cluster); });
  cluster.together([&] {
    // The manifest and parameter file path of every rank are compared with rank 0's, so every rank
    // computes the same nuclei with the same settings.
    const std::string mine = p.manifest() + p.params_path;
    if (cluster.share(mine) != mine)
      throw Failure("rank " + std::to_string(cluster.rank()) + " was given other arguments or parameters than rank 0 "
                    "(its parameter file " + p.params_path + ")");
  });
  RunFiles files;
  cluster.together([&] {
    if (cluster.root()) check_files(p, files);
  });
  cluster.together([&] { fit_missing(p, cluster); });
  const SearchRun& run = p.run;
  OpenTable table;
  cluster.together([&] {
    if (cluster.root()) open_table(p, files, p.manifest(), table);
  });
  // Only rank 0 knows how many rows were kept; sharing it starts every rank at the same unit, for
  // example unit 12 after a resumed table of 12 rows.
  const size_t first = std::stoul(cluster.share(std::to_string(table.rows)));

  const EnergyRule rule(run.density);
  // One workspace a worker thread, indexed by the worker number the executor passes.
  std::vector<PointWorkspace> workers(static_cast<size_t>(p.jobs));
  std::exception_ptr failure;
  try {
    std::unique_ptr<TextExecutor> executor = cluster.text_executor(p.jobs);
    // Units first .. held.size()-1 are computed; each yields the nucleus's table row followed by
    // its path rows, and the second callback takes them in unit order on rank 0.
    executor->run(
        first, p.held.size(),
        [&](size_t u, int w) { return search_unit(run, p.held[u], rule, workers[static_cast<size_t>(w)]); },
        [&](size_t u, const std::string& bytes) {
          const size_t k = p.held[u];
          // The first line feed ends the table row; the bytes after it are the path rows.
          const size_t end = bytes.find('\n') + 1;
          const std::string row = bytes.substr(0, end);
          if (table.path) table.path->append(std::string_view(bytes).substr(end));
          table.out.append(row);
          std::fprintf(stderr, "%s: %s\n", kProgram, nucleus_line(run, k, row).c_str());
        });
  } catch (...) {
    failure = std::current_exception();
  }
  cluster.together([&] {
    if (failure) std::rethrow_exception(failure);
    if (!cluster.root()) return;
    try {
      // The files are finished only after every unit succeeded and only on rank 0, which holds
      // them.
      if (table.path) table.path->finish();
      table.out.finish();
    } catch (const OutputError& e) {
      throw Failure(e.what());
    }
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
  // Merging reads and writes files only; it does no computing to spread over ranks.
  if (cluster.size() > 1) throw Failure("merge runs in one process, not under mpirun");
  // The files, before anything is read: the shards, their manifests and
  // path files are inputs; the table, its manifest and the path outputs.
  FileSet set;
  std::optional<OutputTarget> table_target, manifest_target, path_target;
  std::unique_ptr<OutputLock> lock;
  try {
    // Each shard's manifest beside it is an input too, as merge_search_shards reads it.
    for (const std::string& part : parts) {
      set.add_input(part, "the shard " + part);
      set.add_input(part + ".manifest", "the shard's manifest " + part + ".manifest");
    }
    if (!output.empty()) {
      table_target = set.add_output(output, OutputUse::file, "the table -o " + output);
      manifest_target = set.add_output(output + ".manifest", OutputUse::file, "its manifest " + output + ".manifest");
    } else {
      set.add_output_fd(STDOUT_FILENO, "standard output (the table)");
    }
    // The path output may be a stream; it is written only from the merged bytes.
    if (!path.empty()) path_target = set.add_output(path, OutputUse::stream, "the path file --path " + path);
    if (table_target) lock = std::make_unique<OutputLock>(*table_target, false);
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
  MergedSearch m;
  try {
    // Each path file named by a shard's manifest is registered as an input before it is read, so
    // it is checked against the outputs; an OutputError is turned into the SearchTableError
    // merge_search_shards passes on.
    m = merge_search_shards(parts, !path.empty(), [&](const std::string& shard_path, const std::string& what) {
      try {
        set.add_input(shard_path, what);
      } catch (const OutputError& e) {
        throw SearchTableError(e.what());
      }
    });
  } catch (const SearchTableError& e) {
    throw Failure(e.what());
  }
  // Nothing is written until every shard has been read and checked.
  try {
    std::optional<Replacement> q;
    if (path_target) q.emplace(*path_target).write(m.path);
    if (!table_target) {
      AppendingFile out(STDOUT_FILENO, "standard output", false);
      out.append(m.table);
      // Without -o the merged table goes straight to standard output and only the path file is
      // committed.
      commit_all({q ? &*q : nullptr});
    } else {
      Replacement table(*table_target), description(*manifest_target);
      table.write(m.table);
      description.write(m.manifest);
      // The path file is committed first, then the table and its manifest together.
      if (q) q->commit();
      commit_together(table, description);
    }
  } catch (const OutputError& e) {
    throw Failure(e.what());
  }
  return 0;
}

}  // namespace

// Hands the computing entry point and the merge entry point to cluster_command_main, which starts
// the cluster and reports Failures.
int main(int argc, char** argv) { return cluster_command_main(argc, argv, kProgram, run, merge); }
