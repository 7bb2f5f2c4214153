/*
 * Writes, reads back and checks the CSV tables of energy surfaces and their manifests.
 * table_header and table_row build rows whose key is A, Z and the five betas. manifest_text
 * records the numerics, density form, mass correction, columns, axes and nuclei, and
 * run_from_manifest rebuilds a SurfaceRun from that text under the same line-order rules.
 * scan_table re-reads an existing table so it can be resumed. It checks the header, then each
 * row's key against the run's units in order, and passes each row through RowCheck, while counting
 * kept bytes and a running digest. The summary, feature and path functions format the per-nucleus
 * result files.
 */
#include "table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <optional>
#include <utility>

#include "barrier.hpp"
#include "input.hpp"
#include "shell.hpp"
#include "state.hpp"

namespace {

// The version of the numbers of each density form: changes whenever a rule
// or a formula changes what a point yields, so that no table mixes rows of
// two versions.
constexpr const char* kNumerics = "surface-1 (cos-theta panels 1x16, radial surface panels 3a, multipoles l <= 48)";
// The numerics string of the normal density form; surface_numerics picks between the two.
constexpr const char* kNormalNumerics =
    "surface-normal-1 (theta panels 16 a quarter turn split at medial edges, radial surface panels 3a, "
    "multipoles l <= 48 on 2 fm panels)";

// Every field written this way ends with its comma, so the next field follows directly.
void field(std::string& s, double v) {
  s += shortest(v);
  s += ',';
}

// The key of a row: A, Z and the betas, each followed by its comma.
std::string row_key(const SurfaceRun& run, size_t unit) {
  // The key holds A, Z and the betas of the unit's grid point, each followed by a comma;
  // scan_table matches rows on this exact prefix.
  const Nuclide& n = run.nuclei[run.nucleus_of(unit)].nuclide;
  std::string s = std::to_string(n.A) + ',' + std::to_string(n.Z) + ',';
  const Deformation d = run.grid.point(run.point_of(unit));
  for (double b : d.beta) field(s, b);
  return s;
}

std::string where(const std::string& path, size_t line) { return path + " line " + std::to_string(line) + ": "; }

}  // namespace

const char* surface_numerics(DensityForm density) {
  return density == DensityForm::normal ? kNormalNumerics : kNumerics;
}

std::optional<std::string> density_form_mismatch(std::string_view old, DensityForm now, const std::string& table,
                                                 const std::string& manifest_path) {
  // Searches for the density line as a whole line between line feeds, so text merely containing it
  // elsewhere does not count.
  const bool normal_then = old.find('\n' + std::string(kNormalDensityLine) + '\n') != std::string_view::npos;
  if (normal_then == (now == DensityForm::normal)) return std::nullopt;
  const char* form = normal_then ? "normal" : "radial";
  // The message names the form the table was made with, so the user can resume with the matching
  // --density.
  return table + " was made with the " + form + " density form (" + manifest_path + "); give --density " + form +
         " to resume it";
}

std::string table_header(const SurfaceRun& run) {
  std::string s =
      "A,Z,beta2,beta3,beta4,beta5,beta6,E,E_def,E_skyrme,E_coul_exch,E_coul_dir,R_p,R_n,Q0_p,"
      "rms_p,rms_n,params";
  // The shell columns come before B_s and B_c, and E_mac appears only with a mass correction;
  // RowCheck reads columns by these names.
  if (run.shell) s += std::string(",E_shell_p,E_shell_n,E_pair_p,E_pair_n,E_mic") + (run.mass ? ",E_mac" : "") + ",E_tot,beta2_Q";
  if (run.density == DensityForm::normal) s += ",B_s,B_c";
  return s + '\n';
}

// e_sph is the nucleus's spherical energy, so E_def = E - e_sph; RowCheck later requires E - E_def
// to agree across the nucleus's rows.
std::string table_row(const SurfaceRun& run, size_t unit, const PointEnergy& e, double e_sph) {
  std::string s = row_key(run, unit);
  for (double v : {e.E, e.E - e_sph, e.E_skyrme, e.E_coul_exch, e.E_coul_dir, e.R_p, e.R_n, e.Q0_p,
                   e.rms_p, e.rms_n})
    field(s, v);
  // The params field is the nucleus's source text; the columns after it carry their comma in front
  // instead of behind.
  s += run.nuclei[run.nucleus_of(unit)].source;
  if (run.shell) {
    const PointEnergy::Shell& h = e.shell;
    for (double v : {h.E_shell_p, h.E_shell_n, h.E_pair_p, h.E_pair_n, h.E_mic}) {
      s += ',';
      s += shortest(v);
    }
    if (run.mass) s += ',' + shortest(h.E_mac);
    for (double v : {h.E_tot, h.beta2_Q}) {
      s += ',';
      s += shortest(v);
    }
  }
  if (run.density == DensityForm::normal)
    for (double v : {e.B_s, e.B_c}) {
      s += ',';
      s += shortest(v);
    }
  s += '\n';
  return s;
}

// The manifest lists, in order: version, numerics (with the shell numerics appended when present),
// density line, mass line, columns, axes and nuclei; run_from_manifest enforces this order.
std::string manifest_text(const SurfaceRun& run) {
  // A radial table's manifest is that of the tables made before the density
  // forms, which it resumes; a normal one names its form on a line of its own.
  std::string s = "nucdef-surface manifest 1\nnumerics " + std::string(surface_numerics(run.density)) +
                  (run.shell ? std::string("; ") + kShellNumerics : std::string()) + "\n";
  // This line must precede the columns line, whose content depends on it.
  if (run.density == DensityForm::normal) s += std::string(kNormalDensityLine) + "\n";
  if (run.mass) s += macroscopic_manifest_line(*run.mass) + "\n";
  // table_header already ends in a line feed, so it closes the columns line.
  s += "columns " + table_header(run);
  for (size_t k = 0; k < 5; ++k) {
    s += BETA_NAMES[k];
    // Axis values in the order given, the first after a space and the rest after commas, e.g.
    // "beta2 0,0.1,0.2".
    for (size_t i = 0; i < run.grid.axis[k].size(); ++i) s += (i ? "," : " ") + shortest(run.grid.axis[k][i]);
    s += '\n';
  }
  return s + manifest_nuclei(run.nuclei);
}

std::string manifest_nuclei(const std::vector<NucleusEntry>& nuclei) {
  std::string s;
  for (const NucleusEntry& n : nuclei) {
    // Each nucleus line has A, Z, the source and the four parameters in shortest form;
    // run_from_manifest accepts also just three words when the source is fit.
    s += "nucleus " + std::to_string(n.nuclide.A) + ' ' + std::to_string(n.nuclide.Z) + ' ' + n.source;
    for (double v : {n.params.AP, n.params.RP, n.params.AN, n.params.RN}) s += ' ' + shortest(v);
    s += '\n';
  }
  return s;
}

TableState scan_table(const std::string& path, const SurfaceRun& run) {
  // Without a unit list, the rows are expected in the order of all the run's units.
  return scan_table(path, run, UnitList::all(run.units()));
}

TableState scan_table(const std::string& path, const SurfaceRun& run, const UnitList& units) {
  try {
    const UniqueFd fd = open_regular_input(path, path);
    // The descriptor from open_regular_input closes when fd leaves scope, and input errors are
    // reported as TableError like every other table fault.
    return scan_table(fd.get(), path, run, units);
  } catch (const InputError& e) {
    throw TableError(e.what());
  }
}

// Folds bytes into a running 64-bit value by xor then multiply, wrapping modulo 2^64; because it
// starts from the given digest, scan_table can chain a line and its line feed.
std::uint64_t table_digest(std::uint64_t digest, std::string_view line) {
  for (unsigned char c : line) {
    digest ^= c;
    digest *= 1099511628211ull;
  }
  return digest;
}

namespace {

// How far B_s may fall below 1 and B_c rise above it by rounding (the
// shape integrals are accurate to about 1e-10).
constexpr double kShapeFunctionSlack = 1e-9;

// The region of the model (fm), which bounds every radius and moment.
double model_region() {
  // Computed once per process from the model constants and then reused for every row.
  static const double rmax = [] {
    ModelState m;
    SETCON(m);
    return m.RMAX;
  }();
  return rmax;
}

// The checks of one complete row (see scan_table).  The columns are taken by
// name from the run's header, so that a column added to the table is read
// back too: one without a check of its own here must be a finite number in
// its shortest form within +-kTableEnergyBound (give it its own check, an
// identity or a range, where the computation offers one).  `sph_` carries
// the spherical energy of the nucleus's first row in this table.
class RowCheck {
 public:
  // The column names come from the run's own header, so the check follows exactly the columns this
  // run would write.
  RowCheck(const SurfaceRun& run, const std::string& name) : run_(run), name_(name), sph_(run.nuclei.size()) {
    std::string header = table_header(run);
    // Drops the header's final line feed so the last column name has none.
    header.pop_back();
    size_t at = 0;
    // Seven finds move past seven commas, leaving at on the first column after the key, which is
    // E.
    for (int k = 0; k < 7; ++k) at = header.find(',', at) + 1;  // past the key: A, Z, beta2 .. beta6
    while (true) {
      const size_t comma = header.find(',', at);
      columns_.push_back(header.substr(at, comma - at));
      // The last column is found when find returns npos, since substr to npos takes the rest of
      // the header.
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    values_.resize(columns_.size());
  }

  // E (E_tot with the shell correction) and beta2_Q of the row.
  std::pair<double, double> check(const std::string& line, size_t lineno, size_t unit, const std::string& key) {
    lineno_ = lineno;
    const size_t k = run_.nucleus_of(unit);
    const NucleusEntry& n = run_.nuclei[k];
    // The fields after the key.
    std::string_view rest = std::string_view(line).substr(key.size());
    const size_t want = columns_.size();
    std::vector<std::string_view> f;
    while (true) {
      const size_t comma = rest.find(',');
      f.push_back(rest.substr(0, comma));
      // Splitting stops once one field more than expected is taken, so an overlong row is caught
      // without splitting it all.
      if (comma == std::string_view::npos || f.size() > want) break;
      rest.remove_prefix(comma + 1);
    }
    if (f.size() != want) fail("not a complete row");
    for (size_t i = 0; i < want; ++i) {
      if (columns_[i] == "params") {
        // params is text and is compared with the nucleus's source rather than parsed.
        if (f[i] != n.source) fail("params is '" + std::string(f[i]) + "', not '" + n.source + "'");
        continue;
      }
      values_[i] = number(f[i], columns_[i]);
      // Any column without a rule of its own still has to be a finite shortest form within the
      // energy bound.
      if (!checked(columns_[i])) bound(values_[i], kTableEnergyBound, columns_[i], "");
    }
    const double E = value("E"), E_def = value("E_def");
    // An exact comparison works because number accepts only shortest forms, which read back to the
    // exact doubles written, so an edited digit changes a value.
    if (E != value("E_skyrme") + value("E_coul_exch") + value("E_coul_dir"))
      fail("E is not E_skyrme + E_coul_exch + E_coul_dir");
    for (const char* c : {"E", "E_def", "E_skyrme", "E_coul_exch", "E_coul_dir"}) bound(value(c), kTableEnergyBound, c, " MeV");
    const double region = model_region();
    // The form !(x > 0 && x <= region) also rejects NaN.
    for (const char* c : {"R_p", "R_n", "rms_p", "rms_n"})
      if (!(value(c) > 0.0 && value(c) <= region))
        fail(std::string(c) + " = " + shortest(value(c)) + " fm is not in (0, " + shortest(region) + "] fm");
    // Bounds |Q0_p| by 2 Z times the squared model region.
    bound(value("Q0_p"), 2.0 * n.nuclide.Z * region * region, "Q0_p", " fm^2");
    // The spherical energy E - E_def, the same in every row of the nucleus.
    const double e_sph = E - E_def;
    // sph_ is indexed by nucleus, so the first row seen for a nucleus sets its reference.
    if (!sph_[k]) {
      sph_[k] = e_sph;
    } else {
      const double scale = std::max({std::fabs(E), std::fabs(E_def), std::fabs(*sph_[k])});
      // Tolerance of four ulps of the largest magnitude: with E=-1000, E_def=5 and reference
      // -1005, the scale is 1005 and the allowed difference about 8.9e-13 MeV.
      if (!(std::fabs(e_sph - *sph_[k]) <= 4.0 * std::numeric_limits<double>::epsilon() * scale))
        fail("E - E_def = " + shortest(e_sph) + " is not the spherical energy of the nucleus's other rows (" +
             shortest(*sph_[k]) + ")");
    }
    if (run_.density == DensityForm::normal) {
      // Of all shapes of a volume the sphere has the least area and the
      // largest Coulomb energy of a uniform charge: B_s >= 1, 0 < B_c <= 1, to
      // within the shape integrals' rounding.
      const double B_s = value("B_s"), B_c = value("B_c");
      if (!(B_s >= 1.0 - kShapeFunctionSlack && B_s <= kTableEnergyBound))
        fail("B_s = " + shortest(B_s) + " is not in [1, " + shortest(kTableEnergyBound) + "]");
      if (!(B_c > 0.0 && B_c <= 1.0 + kShapeFunctionSlack)) fail("B_c = " + shortest(B_c) + " is not in (0, 1]");
    }
    // Without the shell columns there is no beta2_Q, and 0 takes its place.
    if (!run_.shell) return {E, 0.0};
    for (const char* c : {"E_shell_p", "E_shell_n", "E_pair_p", "E_pair_n", "E_mic", "E_tot"})
      bound(value(c), kTableEnergyBound, c, " MeV");
    const double E_mic = value("E_mic"), E_tot = value("E_tot"), beta2_Q = value("beta2_Q");
    if (E_mic != value("E_shell_p") + value("E_shell_n") + value("E_pair_p") + value("E_pair_n"))
      fail("E_mic is not E_shell_p + E_shell_n + E_pair_p + E_pair_n");
    if (run_.mass) {
      const double E_mac = value("E_mac");
      // B_k is not a column: E_mac is checked when the curvature term is off.
      if (run_.mass->coefficient[static_cast<size_t>(MacroscopicTerm::curvature)] == 0.0 &&
          E_mac != macroscopic_energy(n.nuclide.A, n.nuclide.Z, ShapeFunctions{value("B_s"), value("B_c"), 1.0},
                                      *run_.mass))
        fail("E_mac is not the correction of B_s and B_c");
      bound(E_mac, kTableEnergyBound, "E_mac", " MeV");
      // Exact comparison, since the stored terms read back as the same doubles used to form the
      // sum.
      if (E_tot != E + E_mic + E_mac) fail("E_tot is not E + E_mic + E_mac");
    } else if (E_tot != E + E_mic) {
      fail("E_tot is not E + E_mic");
    }
    // Recomputed with the same inline function as the writer, so equality is exact.
    if (beta2_Q != quadrupole_beta2(n.nuclide.A, n.nuclide.Z, value("Q0_p"))) fail("beta2_Q is not the one of Q0_p");
    return {E_tot, beta2_Q};
  }

 private:
  // The columns with a check of their own above.
  static bool checked(const std::string& c) {
    // Columns listed here are excluded from the generic bound in check.
    static const char* kChecked[] = {"E", "E_def", "E_skyrme", "E_coul_exch", "E_coul_dir", "R_p", "R_n", "Q0_p",
                                     "rms_p", "rms_n", "E_shell_p", "E_shell_n", "E_pair_p", "E_pair_n", "E_mic",
                                     "E_tot", "beta2_Q", "B_s", "B_c", "E_mac"};
    return std::find(std::begin(kChecked), std::end(kChecked), c) != std::end(kChecked);
  }
  // Linear search by name; a missing column is a logic_error because the names come from the run's
  // own header, not from the data.
  double value(const char* column) const {
    for (size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i] == column) return values_[i];
    throw std::logic_error(std::string("the table has no column ") + column);
  }
  // Every data fault names the file and line and ends the scan.
  [[noreturn]] void fail(const std::string& why) const {
    throw TableError(where(name_, lineno_) + why + ": the row was edited or damaged");
  }
  double number(std::string_view field, const std::string& column) const {
    double x = 0.0;
    // from_chars takes no leading '+' or whitespace, and the end test rejects trailing text.
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), x);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size())
      fail(std::string(column) + " is '" + std::string(field.substr(0, 40)) + "', not a number");
    if (!std::isfinite(x)) fail(std::string(column) + " is " + std::string(field) + ", not a finite number");
    // Refuses a value such as "1.50", which reads as 1.5 but prints back as "1.5", so each value
    // has exactly one accepted spelling.
    if (shortest(x) != field)
      fail(std::string(column) + " is '" + std::string(field.substr(0, 40)) + "', not the shortest form " + shortest(x));
    return x;
  }
  void bound(double x, double limit, const std::string& column, const char* unit) const {
    // Written as !(|x| <= limit) so NaN also fails.
    if (!(std::fabs(x) <= limit))
      fail(std::string(column) + " = " + shortest(x) + unit + " is beyond +-" + shortest(limit) + unit);
  }

  const SurfaceRun& run_;
  // Held by reference, so the name passed in must outlive the RowCheck.
  const std::string& name_;
  // One optional spherical energy per nucleus, empty until that nucleus's first row.
  std::vector<std::optional<double>> sph_;
  std::vector<std::string> columns_;  // after the key, as the header names them
  std::vector<double> values_;
  size_t lineno_ = 0;
};

}  // namespace

// Rows must follow the given units in order, row i belonging to units[i]. keep counts the bytes of
// whole lines, header included, and digest covers the same bytes. A final line without a line feed
// is marked torn and not counted.
TableState scan_table(int fd, const std::string& name, const SurfaceRun& run, const UnitList& units) {
  TableState st;
  st.digest = kTableDigestStart;
  const std::string header = table_header(run);
  RowCheck check(run, name);
  std::string line;
  bool terminated = false;
  try {
    LineReader in(fd, name, kTableMaxLine);
    while (in.next(line, terminated)) {
      const size_t lineno = in.lineno();
      // Breaks out of the loop, so nothing after a torn line is read.
      if (!terminated) {  // no line feed after it: the torn end of an interrupted write
        st.torn = true;
        break;
      }
      if (lineno == 1) {
        if (line + '\n' != header) throw TableError(where(name, 1) + "not the header of a nucdef-surface table");
      } else {
        // Checked before indexing units, so extra rows raise an error instead of reading out of
        // range.
        if (st.rows >= units.size())
          throw TableError(where(name, lineno) + "more rows than this run has (" + std::to_string(units.size()) + ")");
        const size_t unit = units[st.rows];
        const std::string key = row_key(run, unit);
        if (line.compare(0, key.size(), key) != 0)
          throw TableError(where(name, lineno) + "expected the row beginning '" + key + "', found '" +
                           line.substr(0, key.size()) + "'");
        // Returns E_tot (or E without the shell) and beta2_Q, which the caller collects per row.
        const auto [e, q] = check.check(line, lineno, unit, key);
        st.energy.push_back(e);
        if (run.shell) st.beta2_q.push_back(q);
        ++st.rows;
      }
      // The +1 counts the line feed.
      st.keep += line.size() + 1;
      st.digest = table_digest(table_digest(st.digest, line), "\n");
    }
    // An empty file, or one holding only a torn header, is treated as no table at all, though the
    // torn mark is kept.
    if (in.lineno() == 0 || (in.lineno() == 1 && st.torn)) {  // empty, or a torn header: start afresh
      const bool torn = in.lineno() > 0;
      st = TableState{};
      st.digest = kTableDigestStart;
      st.torn = torn;
    }
  } catch (const InputError& e) {
    throw TableError(e.what());
  }
  return st;
}

// Reads the manifest line by line, and each line must end with a line feed. The density and mass
// lines must come before the columns line, whose expected text depends on them. Each axis may
// appear once and a shard line only at the end. Any other line is refused.
ManifestRun run_from_manifest(std::string_view text, const std::string& name, size_t max_axis_values) {
  ManifestRun out;
  SurfaceRun& run = out.run;
  size_t lineno = 0;
  bool axes_seen[5] = {false, false, false, false, false}, columns_seen = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) throw TableError(where(name, lineno + 1) + "a line without its line feed");
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineno;
    auto bad = [&](const std::string& why) { throw TableError(where(name, lineno) + why); };
    if (lineno == 1) {
      if (line != "nucdef-surface manifest 1") bad("not the manifest of a nucdef-surface table");
      continue;
    }
    // The numerics are not parsed; the whole manifest is compared elsewhere.
    if (line.starts_with("numerics ")) continue;  // the comparison of whole manifests judges it
    if (line == kNormalDensityLine) {  // before the columns, which depend on it
      if (columns_seen || run.density == DensityForm::normal) bad("a density line out of place");
      run.density = DensityForm::normal;
      continue;
    }
    if (line.starts_with("mass-correction ")) {  // before the columns, which depend on it
      // A mass correction needs the normal density line first, appears once, and must come before
      // the columns.
      if (columns_seen || run.mass || run.density != DensityForm::normal) bad("a mass-correction line out of place");
      try {
        run.mass = macroscopic_from_manifest_line(line, name);
      } catch (const MacroscopicFileError& e) {
        bad(e.what());
      }
      continue;
    }
    if (line.starts_with("columns ")) {
      SurfaceRun plain, with_shell;
      plain.density = with_shell.density = run.density;
      with_shell.shell = true;
      with_shell.mass = run.mass;
      const std::string full = std::string(line) + '\n';
      // The columns line must be one of the two headers this run's density and mass would write;
      // with a mass correction only the shell form is allowed.
      if (full == "columns " + table_header(with_shell))
        run.shell = true;
      else if (run.mass || full != "columns " + table_header(plain))
        bad("columns that nucdef-surface does not write");
      columns_seen = true;
      continue;
    }
    if (line.starts_with("shard ")) {
      // After the shard line, at has reached the end of the text only when this is the last line.
      if (at != text.size()) bad("a shard line before the end");
      continue;
    }
    bool axis = false;
    for (size_t k = 0; k < 5; ++k) {
      const std::string prefix = std::string(BETA_NAMES[k]) + ' ';
      if (!line.starts_with(prefix)) continue;
      axis = true;
      if (axes_seen[k]) bad(std::string(BETA_NAMES[k]) + " given twice");
      axes_seen[k] = true;
      const std::string_view values = line.substr(prefix.size());
      std::string why;
      // Values containing ':' are refused, so only a comma list is accepted here.
      if (values.find(':') != std::string_view::npos || !parse_axis(values, run.grid.axis[k], why, max_axis_values))
        bad(std::string(BETA_NAMES[k]) + ": " + (why.empty() ? "not a comma list" : why));
    }
    if (axis) continue;
    if (line.starts_with("nucleus ")) {
      std::vector<std::string_view> w;
      std::string_view rest = line.substr(8);
      // Takes at most eight words, enough to tell a line with too many words from one with seven.
      while (!rest.empty() && w.size() <= 7) {
        const size_t space = rest.find(' ');
        w.push_back(rest.substr(0, space));
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      }
      if (!(w.size() == 7 || (w.size() == 3 && w[2] == "fit")) || !rest.empty())
        bad("expected 'nucleus A Z SOURCE a_p R_p a_n R_n'");
      NucleusEntry e;
      std::string why;
      // A and Z must print back identically, so a spelling such as 092 fails even if parse_nuclide
      // reads it.
      if (!parse_nuclide(std::string(w[0]) + ":" + std::string(w[1]), e.nuclide, why) ||
          std::to_string(e.nuclide.A) != w[0] || std::to_string(e.nuclide.Z) != w[1])
        bad("nucleus " + std::string(w[0]) + " " + std::string(w[1]) + ": " + (why.empty() ? "not A Z" : why));
      if (w[2] != "file" && w[2] != "fit") bad("the source of a nucleus is file or fit, found '" + std::string(w[2]) + "'");
      e.source = std::string(w[2]);
      if (w.size() == 7) {
        double* dst[4] = {&e.params.AP, &e.params.RP, &e.params.AN, &e.params.RN};
        for (int i = 0; i < 4; ++i) {
          const std::string_view f = w[3 + static_cast<size_t>(i)];
          const auto [stop, ec] = std::from_chars(f.data(), f.data() + f.size(), *dst[i]);
          if (f.empty() || ec != std::errc() || stop != f.data() + f.size() || !std::isfinite(*dst[i]))
            bad("a parameter of nucleus " + std::string(w[0]) + " " + std::string(w[1]) + " is '" +
                std::string(f.substr(0, 40)) + "', not a finite number");
        }
      } else {
        // Records the index of a fitted nucleus whose parameters the manifest does not give.
        out.fitted_without_parameters.push_back(run.nuclei.size());
      }
      run.nuclei.push_back(e);
      continue;
    }
    bad("a line that nucdef-surface does not write");
  }
  for (size_t k = 0; k < 5; ++k)
    if (!axes_seen[k]) throw TableError(name + ": no line " + BETA_NAMES[k]);
  // Both checks run after the loop, so every axis line and at least one nucleus are required
  // wherever they appear.
  if (run.nuclei.empty()) throw TableError(name + ": no nucleus");
  return out;
}

std::string summary_header(const SurfaceRun& run) {
  std::string s =
      "A,Z,E_sph,gs_beta2,gs_beta3,gs_beta4,gs_beta5,gs_beta6,E_gs,saddle_beta2,saddle_beta3,"
      "saddle_beta4,saddle_beta5,saddle_beta6,E_saddle,barrier,E_def_gs,a_p,R_p_sph,a_n,R_n_sph,"
      "params";
  // The shell columns add beta2_Q at the ground state and the refined minimum with its energy and
  // beta2_Q.
  if (run.shell) s += ",beta2_Q_gs,fit_beta2,fit_beta3,fit_beta4,fit_beta5,fit_beta6,E_fit,beta2_Q_fit";
  s += feature_columns(run.shell);
  return s + '\n';
}

std::string feature_columns(bool beta2_q) {
  std::string s;
  for (const char* name : kReportedFeatures) {
    // Per reported feature: its five betas, optionally beta2_Q, then its energy.
    for (const char* b : BETA_NAMES) s += std::string(",") + name + '_' + b;
    if (beta2_q) s += std::string(",") + name + "_beta2_Q";
    s += std::string(",E_") + name;
  }
  return s;
}

std::string feature_fields(const std::vector<FeaturePoint>& features, bool beta2_q) {
  std::string s;
  for (const char* name : kReportedFeatures) {
    const auto f = std::find_if(features.begin(), features.end(), [&](const FeaturePoint& p) { return p.name == name; });
    if (f == features.end()) {
      // An absent feature still fills its columns with empty fields: five betas plus the energy
      // make six commas, seven with beta2_Q.
      s += std::string(beta2_q ? 7 : 6, ',');
      continue;
    }
    for (double b : f->d.beta) {
      s += ',';
      s += shortest(b);
    }
    if (beta2_q) s += ',' + shortest(f->beta2_q);
    s += ',' + shortest(f->above_ground);
  }
  return s;
}

std::string path_header() { return "A,Z,step,kind,beta2,beta3,beta4,beta5,beta6,beta2_Q,E,E_above_gs,feature\n"; }

std::string path_row(const Nuclide& n, size_t step, std::string_view kind, const Deformation& d,
                     std::optional<double> beta2_q, double e, double e_gs, std::string_view feature) {
  std::string s = std::to_string(n.A) + ',' + std::to_string(n.Z) + ',' + std::to_string(step) + ',';
  s += kind;
  s += ',';
  for (double b : d.beta) field(s, b);
  // Without beta2_Q the field stays empty but keeps its comma.
  if (beta2_q) s += shortest(*beta2_q);
  s += ',';
  field(s, e);
  field(s, e - e_gs);
  s += feature;
  s += '\n';
  return s;
}

std::string grid_path_rows(const SurfaceRun& run, size_t nucleus, const std::vector<double>& energy,
                           const std::vector<double>& beta2_q, const GridBarriers& b) {
  std::string s;
  // Energies along the path are given relative to its first point.
  const double e_gs = energy[b.path.front()];
  for (size_t i = 0; i < b.path.size(); ++i) {
    std::string_view feature;
    std::string name;
    for (size_t k = 0; k < b.features.size(); ++k)
      if (b.features[k].index == i) feature = name = feature_name(k);
    const size_t p = b.path[i];
    s += path_row(run.nuclei[nucleus].nuclide, i, "grid", run.grid.point(p),
                  run.shell ? std::optional<double>(beta2_q[p]) : std::nullopt, energy[p], e_gs, feature);
  }
  return s;
}

std::string summary_row(const SurfaceRun& run, size_t nucleus, double e_sph, const std::vector<double>& energy,
                        const std::vector<double>& beta2_q, const Landscape& land) {
  const NucleusEntry& n = run.nuclei[nucleus];
  std::string s = std::to_string(n.nuclide.A) + ',' + std::to_string(n.nuclide.Z) + ',';
  field(s, e_sph);
  for (double b : run.grid.point(land.ground).beta) field(s, b);
  const double e_gs = energy[land.ground];
  field(s, e_gs);
  if (land.saddle) {
    for (double b : run.grid.point(*land.saddle).beta) field(s, b);
    field(s, energy[*land.saddle]);
    field(s, energy[*land.saddle] - e_gs);
  } else {
    // Seven empty fields for the saddle's five betas, its energy and the barrier.
    s += ",,,,,,,";
  }
  // E_def_gs is the ground state's energy above the sphere.
  field(s, e_gs - e_sph);
  for (double v : {n.params.AP, n.params.RP, n.params.AN, n.params.RN}) field(s, v);
  s += n.source;
  if (run.shell) {
    const RefinedMinimum fit = refine_minimum(run.grid, energy, beta2_q, land.ground);
    // Ends the params field, since the source is written without a trailing comma.
    s += ',';
    field(s, beta2_q[land.ground]);
    for (double b : fit.d.beta) field(s, b);
    field(s, fit.energy);
    // The last shell field has no comma; feature_fields starts each field with one.
    s += shortest(fit.q);
  }
  const GridBarriers b = grid_barriers(run.grid, energy, land.ground);
  std::vector<FeaturePoint> features;
  // Starts at k = 1, so the first entry of b.features is not reported.
  for (size_t k = 1; k < b.features.size(); ++k) {
    const size_t p = b.path[b.features[k].index];
    features.push_back(FeaturePoint{feature_name(k), run.grid.point(p), run.shell ? beta2_q[p] : 0.0, energy[p] - e_gs});
  }
  s += feature_fields(features, run.shell);
  s += '\n';
  return s;
}
