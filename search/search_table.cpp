/*
 * Writes the search's outputs and reads them back: the table with one row per nucleus, the path
 * file with one block of rows per nucleus, and the manifest; it also joins the shards of a run.
 * search_header fixes the columns from run.shell and run.mass, search_row and search_path_rows
 * write in that order, and search_column finds a column by name. scan_search_table and
 * scan_search_path check an existing file against the run, row by row in the order of `held`, and
 * return how much of it stands, leaving out a torn last line. merge_search_shards checks that the
 * shards belong to one run and interleaves their rows back into the run's order.
 */
#include "search_table.hpp"

#include <nlopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "input.hpp"
#include "shard.hpp"

#include "grid.hpp"
#include "nuclide.hpp"
#include "reach.hpp"
#include "shell.hpp"
#include "table.hpp"

namespace {

// The version of the search: changes whenever the algorithm changes what it
// finds.
constexpr const char* kSearchVersion = "search-1 (BOBYQA and Brent to 0.001, path jumps over local grids 4x8)";

// Each value is written in shortest's form followed by a comma; check_fields later demands exactly
// this form.
void field(std::string& s, double v) {
  s += shortest(v);
  s += ',';
}

// The trailing comma keeps prefix matches exact: "23,1," is not a prefix of "23,11,".
std::string key(const Nuclide& n) { return std::to_string(n.A) + ',' + std::to_string(n.Z) + ','; }

// The count is the commas plus one. No quoting is considered, and an empty line counts as one
// column.
size_t count_columns(const std::string& line) {
  size_t n = 1;
  for (char c : line) n += c == ',';
  return n;
}

std::string where(const std::string& path, size_t line) { return path + " line " + std::to_string(line) + ": "; }

// The whole of a table, path file or manifest that is read back: a regular
// file of at most kSearchMaxFileBytes.
std::string read_file(const std::string& path) {
  // InputError is rethrown as SearchTableError, so callers catch a single type.
  try {
    const UniqueFd fd = open_regular_input(path, path);
    return read_whole(fd.get(), kSearchMaxFileBytes, path);
  } catch (const InputError& e) {
    throw SearchTableError(e.what());
  }
}

// A row read back must be one this program wrote: every numeric field empty
// (a feature that is not there) or a finite number in its shortest form
// within +-1e12 (no energy or beta of a computed point comes near), the
// text fields words of lower-case letters, digits and spaces (a point's kind,
// a feature's name, the source of the parameters).  A row that fails was
// edited or damaged, and resuming over it would pass its numbers on as
// results.
void check_fields(const std::string& path, size_t lineno, std::string_view line, const std::vector<size_t>& text_fields) {
  const std::vector<std::string_view> f = csv_fields(line);
  auto bad = [&](size_t i, const char* what) {
    throw SearchTableError(where(path, lineno) + "field " + std::to_string(i + 1) + " is '" +
                           std::string(f[i].substr(0, 40)) + "', " + what + ": the row was edited or damaged");
  };
  for (size_t i = 0; i < f.size(); ++i) {
    // A text field may hold only a-z, 0-9 and spaces; an empty one passes.
    if (std::find(text_fields.begin(), text_fields.end(), i) != text_fields.end()) {
      for (char c : f[i])
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')) bad(i, "not a word this table holds there");
      continue;
    }
    if (f[i].empty()) continue;
    double x = 0.0;
    const auto [end, ec] = std::from_chars(f[i].data(), f[i].data() + f[i].size(), x);
    // from_chars must consume the whole field, and the text must equal shortest(x). A field that
    // reads as the same number but is not shortest's form of it, for example one with a trailing
    // zero added, fails.
    if (ec != std::errc() || end != f[i].data() + f[i].size() || !std::isfinite(x) || !(std::fabs(x) <= 1e12) ||
        shortest(x) != f[i])
      bad(i, "not a finite number as this program writes it");
  }
}

void check_table_row(const std::string& path, size_t lineno, std::string_view line, size_t columns,
                     std::optional<size_t> reach) {
  // When there is a reach column, both its field and the last field (the source) are text, and the
  // reach word must be one that reach_of_word accepts.
  if (reach) {
    check_fields(path, lineno, line, {*reach, columns - 1});
    const std::string_view word = csv_fields(line)[*reach];
    if (!reach_of_word(word))
      throw SearchTableError(where(path, lineno) + "the reach is '" + std::string(word.substr(0, 40)) +
                             "', not ok, light or continuum: the row was edited or damaged");
  } else {
    check_fields(path, lineno, line, {columns - 1});
  }
  // The source is everything after the last comma; the column count was checked before, so a comma
  // is present.
  const std::string_view source = line.substr(line.rfind(',') + 1);
  if (source != "file" && source != "fit")
    throw SearchTableError(where(path, lineno) + "the source of the parameters is '" + std::string(source.substr(0, 40)) +
                           "', not file or fit: the row was edited or damaged");
}

void check_path_row(const std::string& path, size_t lineno, std::string_view line) {
  // Fields 3 and 12, counted from zero, are the text fields of a path row; messages report them as
  // fields 4 and 13.
  check_fields(path, lineno, line, {3, 12});
}

}  // namespace

// E_mic_gs appears only with run.shell, and the macroscopic block through reach only with
// run.mass. A table written with other options therefore fails the header check in
// scan_search_table.
std::string search_header(const SearchRun& run) {
  std::string s = "A,Z,E_sph,gs_beta2,gs_beta3,gs_beta4,gs_beta5,gs_beta6,gs_beta2_Q,E_gs,E_def_gs";
  if (run.shell) s += ",E_mic_gs";
  if (run.mass) s += ",E_mac_gs,B_s_gs,B_c_gs,B_k_gs,fermi_p_gs,fermi_n_gs,reach";
  s += feature_columns(true);
  s += ",jumps,points,a_p,R_p_sph,a_n,R_n_sph,params\n";
  return s;
}

std::optional<size_t> search_column(const SearchRun& run, std::string_view name) {
  const std::string header = search_header(run);
  size_t at = 0;
  // The loop splits at each ',' and at the final '\n'. Comparing exactly c - b characters demands
  // a whole-name match. With shell and mass, "reach" is column 18 (A is column 0); without mass it
  // is nullopt.
  for (size_t b = 0, c; b < header.size(); b = c + 1, ++at) {
    c = header.find_first_of(",\n", b);
    if (header.compare(b, c - b, name) == 0) return at;
  }
  return std::nullopt;
}

std::string search_row(const SearchRun& run, size_t k, double e_sph, const SearchResult& r) {
  const NucleusEntry& n = run.nuclei[k];
  std::string s = key(n.nuclide);
  field(s, e_sph);
  for (double b : r.ground.d.beta) field(s, b);
  field(s, r.ground.e.beta2_q);
  field(s, r.ground.e.energy);
  // E_def_gs gets no trailing comma, and each part after it puts its comma before its value.
  s += shortest(r.ground.e.energy - e_sph);
  if (run.shell) s += ',' + shortest(r.ground.e.point.shell.E_mic);
  if (run.mass) {
    const PointEnergy& g = r.ground.e.point;
    for (double v : {g.shell.E_mac, g.B_s, g.B_c, g.B_k, g.shell.fermi_p, g.shell.fermi_n}) s += ',' + shortest(v);
    s += ',';
    s += reach_word(model_reach(n.nuclide.A, g.shell));
  }
  s += feature_fields(r.features, true);
  // jumps and evaluations are written as integers, then AP, RP, AN and RN, then the source as the
  // last field, which check_table_row requires to be file or fit.
  s += ',' + std::to_string(r.jumps) + ',' + std::to_string(r.evaluations) + ',';
  for (double v : {n.params.AP, n.params.RP, n.params.AN, n.params.RN}) field(s, v);
  s += n.source;
  s += '\n';
  return s;
}

std::string search_path_rows(const SearchRun& run, size_t k, const SearchResult& r) {
  std::string s;
  for (size_t i = 0; i < r.path.size(); ++i) {
    const SearchPoint& p = r.path[i];
    // The step is the index i, so the first point of every path has step 0; scan_search_path and
    // merge_search_shards split nuclei at those rows.
    s += path_row(run.nuclei[k].nuclide, i, p.kind, p.d, p.e.beta2_q, p.e.energy, r.ground.e.energy, p.feature);
  }
  return s;
}

std::string search_manifest(const SearchRun& run, const std::vector<size_t>* held) {
  int major = 0, minor = 0, bugfix = 0;
  // The NLopt version read at run time goes into the numerics line together with kSearchVersion,
  // so a change in either changes the manifest.
  nlopt_version(&major, &minor, &bugfix);
  std::string s = "nucdef-search manifest 1\nnumerics " + std::string(surface_numerics(run.density)) +
                  (run.shell ? std::string("; ") + kShellNumerics : std::string()) + "; " + kSearchVersion + "; NLopt " + std::to_string(major) + '.' + std::to_string(minor) + '.' +
                  std::to_string(bugfix) + "\n";
  if (run.density == DensityForm::normal) s += std::string(kNormalDensityLine) + '\n';
  if (run.mass) s += macroscopic_manifest_line(*run.mass) + '\n';
  s += "columns " + search_header(run);
  const SearchAxes& a = run.settings.axes;
  for (size_t k = 0; k < 5; ++k) {
    s += BETA_NAMES[k];
    // Each multipole is written as "free LO HI" or "fixed VALUE".
    s += a.free[k] ? " free " + shortest(a.lo[k]) + ' ' + shortest(a.hi[k]) : " fixed " + shortest(a.value[k]);
    s += '\n';
  }
  if (run.settings.path_to)
    s += "path to " + shortest(*run.settings.path_to) + " step " + shortest(run.settings.path_step) + " depth " +
         shortest(run.settings.depth) + '\n';
  else
    s += "path none\n";
  if (!held) return s + manifest_nuclei(run.nuclei);
  // A shard fits only the nuclei it holds: the others that the parameter
  // file lacks are named without parameters.
  std::vector<bool> mine(run.nuclei.size(), false);
  for (size_t k : *held) mine[k] = true;
  for (size_t k = 0; k < run.nuclei.size(); ++k) {
    const NucleusEntry& n = run.nuclei[k];
    // A nucleus this shard holds, or one not fitted, gets its full line. Any other fitted nucleus
    // gets the bare "nucleus A Z fit" line, which merge_search_shards completes from the shard
    // that holds it.
    if (mine[k] || n.source != "fit")
      s += manifest_nuclei({n});
    else
      s += "nucleus " + std::to_string(n.nuclide.A) + ' ' + std::to_string(n.nuclide.Z) + " fit\n";
  }
  return s;
}

SearchTableState scan_search_table(const std::string& path, const SearchRun& run, const std::vector<size_t>& held) {
  std::istringstream in(read_file(path));
  const std::string header = search_header(run);
  const size_t columns = count_columns(header);
  const std::optional<size_t> reach = search_column(run, "reach");  // the reach's field, a word
  SearchTableState st;
  std::string line;
  size_t lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    // getline on a last line without '\n' sets eof, so that torn line is dropped and left out of
    // keep.
    if (in.eof()) break;  // a torn last line
    if (lineno == 1) {
      if (line + '\n' != header) throw SearchTableError(where(path, 1) + "not the header of this nucdef-search table");
      // keep counts the bytes of the header and of every checked row: the prefix of the file that
      // stands.
      st.keep = line.size() + 1;
      continue;
    }
    // Row i must be the row of nucleus held[i], and there can be no more rows than held has
    // entries.
    if (st.rows >= held.size())
      throw SearchTableError(where(path, lineno) + "more rows than this table has nuclei (" +
                             std::to_string(held.size()) + ")");
    const Nuclide& n = run.nuclei[held[st.rows]].nuclide;
    const std::string k = key(n);
    if (line.compare(0, k.size(), k) != 0)
      throw SearchTableError(where(path, lineno) + "expected the row of " + nuclide_name(n) + ", found '" +
                             line.substr(0, k.size()) + "'");
    if (count_columns(line) != columns) throw SearchTableError(where(path, lineno) + "not a complete row");
    check_table_row(path, lineno, line, columns, reach);
    ++st.rows;
    st.keep += line.size() + 1;
  }
  // A file without a complete header line gives the empty state: no rows and nothing kept.
  if (lineno <= 1 && st.keep == 0) st = SearchTableState{};
  return st;
}

std::uintmax_t scan_search_path(const std::string& path, const SearchRun& run, const std::vector<size_t>& held,
                                size_t nuclei) {
  std::istringstream in(read_file(path));
  std::string line;
  size_t lineno = 0, blocks = 0;  // the nuclei whose rows have begun
  std::uintmax_t keep = 0;
  // The same torn-line rule applies here as in scan_search_table: an unterminated last line is
  // never read.
  while (std::getline(in, line) && !in.eof()) {
    ++lineno;
    if (lineno == 1) {
      if (line + '\n' != path_header()) throw SearchTableError(where(path, 1) + "not the header of a path file");
      keep = line.size() + 1;
      continue;
    }
    // The step is the third field; step 0 begins the next nucleus's rows.
    const size_t comma = line.find(',', line.find(',') + 1);
    // The step must be exactly "0"; a step such as "10," does not match.
    if (comma != std::string::npos && line.compare(comma + 1, 2, "0,") == 0) {
      // Rows past the table's `nuclei` are not kept. For example, with 3 table rows and a 4th path
      // already begun, keep ends just before the 4th path's step-0 row.
      if (blocks == nuclei) break;
      ++blocks;
    }
    if (blocks == 0) throw SearchTableError(where(path, lineno) + "a path row before the first step 0");
    const Nuclide& n = run.nuclei[held[blocks - 1]].nuclide;
    const std::string want = key(n);
    if (line.compare(0, want.size(), want) != 0)
      throw SearchTableError(where(path, lineno) + "expected a path row of " + nuclide_name(n));
    check_path_row(path, lineno, line);
    keep += line.size() + 1;
  }
  // A path file with fewer blocks than the table has rows cannot be resumed, so it is an error.
  if (blocks < nuclei)
    throw SearchTableError(path + " holds the paths of " + std::to_string(blocks) + " nuclei, the table the rows of " +
                           std::to_string(nuclei));
  return keep;
}

std::vector<size_t> search_shard_nuclei(size_t count, size_t k, size_t n) {
  std::vector<size_t> v;
  // k counts from 1: with count 7, k 2 and n 3, the shard holds nuclei 1 and 4.
  for (size_t i = k - 1; i < count; i += n) v.push_back(i);
  return v;
}

namespace {

std::string slurp(const std::string& path) { return read_file(path); }

// The lines of a text, each with its line feed; a last line without one is
// an incomplete file.
std::vector<std::string> lines_of(const std::string& text, const std::string& path) {
  std::vector<std::string> out;
  for (size_t b = 0; b < text.size();) {
    const size_t e = text.find('\n', b);
    // Every line must end in '\n'; an unterminated last line throws instead of being dropped.
    if (e == std::string::npos) throw SearchTableError(path + " ends in a torn line: complete it with its command and --resume");
    out.push_back(text.substr(b, e + 1 - b));
    b = e + 1;
  }
  return out;
}

}  // namespace

MergedSearch merge_search_shards(const std::vector<std::string>& parts, bool with_path,
                                 const std::function<void(const std::string&, const std::string&)>& path_input,
                                 const std::string& program) {
  struct Part {
    std::string table;
    size_t k = 0;
    std::string path;
  };
  std::vector<std::string> run;  // the run's manifest lines, the same in every shard
  size_t n = 0;
  std::vector<Part> shards;
  for (const std::string& table : parts) {
    std::vector<std::string> m = lines_of(slurp(table + ".manifest"), table + ".manifest");
    Part p{table, 0, ""};
    // The manifest may end with an optional "path FILE" line; the substr drops "path " and the
    // line feed.
    if (!m.empty() && m.back().compare(0, 5, "path ") == 0) {
      p.path = m.back().substr(5, m.back().size() - 6);
      m.pop_back();
    }
    ShardId id;
    std::string why;
    // The line before it must be "shard K/N" in a form parse_shard accepts, and the first line
    // must be the program's own "manifest 1" line.
    if (m.empty() || m.back().compare(0, 6, "shard ") != 0 || !parse_shard(m.back().substr(6, m.back().size() - 7), id, why) ||
        m.front() != program + " manifest 1\n")
      throw SearchTableError(table + " is not a shard of " + program + " (its manifest has no line 'shard K/N')");
    m.pop_back();
    // The run's lines: the same in every shard, but for the parameters of
    // the fitted nuclei, which only the shard that holds one has.
    const bool first_shard = shards.empty();
    if (first_shard) {
      run = m;
      n = id.count;
    }
    // Lines are compared with those kept so far. They may differ only where one is a bare "nucleus
    // A Z fit" line and the other is that line followed by a space and more, and the fuller line
    // is kept. For the first shard, m is compared with itself.
    bool same = m.size() == run.size() && id.count == n;
    for (size_t i = 0; same && i < m.size(); ++i) {
      if (m[i] == run[i]) continue;
      const std::string& a = m[i].size() < run[i].size() ? m[i] : run[i];
      const std::string& b = m[i].size() < run[i].size() ? run[i] : m[i];
      same = a.compare(0, 8, "nucleus ") == 0 && a.size() > 5 && a.compare(a.size() - 5, 5, " fit\n") == 0 &&
             b.compare(0, a.size() - 1, a, 0, a.size() - 1) == 0 && b[a.size() - 1] == ' ';
      if (same) run[i] = b;
    }
    if (!same)
      throw SearchTableError(table + " is a shard of another run than " + shards.front().table +
                             " (other arguments, parameters or number of shards)");
    // No two shards may carry the same index.
    for (const Part& q : shards)
      if (q.k == id.index) throw SearchTableError(table + " and " + q.table + " are both shard " + std::to_string(id.index) + "/" + std::to_string(n));
    if (with_path && p.path.empty()) throw SearchTableError(table + " was made without --path: its shard has no path file");
    // The callback gets each shard's path file and a description of it, but only when paths are
    // wanted.
    if (with_path && path_input) path_input(p.path, "the path file " + p.path + " of the shard " + table);
    p.k = id.index;
    shards.push_back(p);
  }
  if (shards.empty()) throw SearchTableError("no shards given");
  // have is indexed from 1 to n, and the lowest absent index is named in the message.
  if (shards.size() != n) {
    std::vector<bool> have(n + 1, false);
    for (const Part& q : shards) have[q.k] = true;
    size_t missing = 1;
    while (have[missing]) ++missing;
    throw SearchTableError("shard " + std::to_string(missing) + "/" + std::to_string(n) + " is missing (" +
                           std::to_string(shards.size()) + " of " + std::to_string(n) + ")");
  }
  // After sorting, shards[k] is shard k+1, since every index from 1 to n is present exactly once.
  std::sort(shards.begin(), shards.end(), [](const Part& a, const Part& b) { return a.k < b.k; });
  size_t nuclei = 0;
  MergedSearch out;
  for (const std::string& l : run) {
    if (l.compare(0, 8, "nucleus ") == 0) ++nuclei;
    // A line that still ends in " fit" means the shard holding that fitted nucleus was not given.
    if (l.size() > 5 && l.compare(l.size() - 5, 5, " fit\n") == 0)
      throw SearchTableError("no shard holds the " + l.substr(0, l.size() - 1) + " (the shards are not all there)");
    out.manifest += l;
  }
  std::vector<std::vector<std::string>> rows(n), blocks(n);
  std::string header;
  for (size_t k = 0; k < n; ++k) {
    const Part& p = shards[k];
    std::vector<std::string> l = lines_of(slurp(p.table), p.table);
    // want is the number of nuclei that shard k+1 holds, counted as search_shard_nuclei counts
    // them.
    const size_t want = search_shard_nuclei(nuclei, k + 1, n).size();
    if (l.empty() || l.size() - 1 != want)
      throw SearchTableError(p.table + " (shard " + std::to_string(k + 1) + "/" + std::to_string(n) + ") is incomplete: " +
                             std::to_string(l.empty() ? 0 : l.size() - 1) + " of its " + std::to_string(want) +
                             " rows; complete it with its command and --resume");
    // The merged table takes its header from shard 1.
    if (k == 0) header = l[0];
    rows[k].assign(l.begin() + 1, l.end());
    if (!with_path) continue;
    std::vector<std::string> pl = lines_of(slurp(p.path), p.path);
    if (pl.empty() || pl[0] != path_header()) throw SearchTableError(p.path + ": not a path file");
    if (k == 0) out.path = pl[0];
    for (size_t i = 1; i < pl.size(); ++i) {
      const size_t comma = pl[i].find(',', pl[i].find(',') + 1);
      // Each step-0 row opens a new block, one block per nucleus.
      if (comma != std::string::npos && pl[i].compare(comma + 1, 2, "0,") == 0) blocks[k].emplace_back();
      if (blocks[k].empty()) throw SearchTableError(p.path + " line " + std::to_string(i + 1) + ": a path row before the first step 0");
      blocks[k].back() += pl[i];
    }
    if (blocks[k].size() != want)
      throw SearchTableError(p.path + " holds the paths of " + std::to_string(blocks[k].size()) + " nuclei, its table " +
                             std::to_string(want));
  }
  out.table = header;
  for (size_t i = 0; i < nuclei; ++i) {
    // Nucleus i is row i/n of shard i%n+1, the inverse of search_shard_nuclei. With n = 3, nucleus
    // 4 is row 1 of shard 2, whose held nuclei are 1 and 4.
    out.table += rows[i % n][i / n];
    if (with_path) out.path += blocks[i % n][i / n];
  }
  return out;
}
