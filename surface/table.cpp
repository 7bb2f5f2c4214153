#include "table.hpp"

#include <charconv>
#include <fstream>

namespace {

// The version of the numbers of each density form: changes whenever a rule
// or a formula changes what a point yields, so that no table mixes rows of
// two versions.
constexpr const char* kNumerics = "surface-1 (cos-theta panels 1x16, radial surface panels 3a, multipoles l <= 48)";
constexpr const char* kNormalNumerics =
    "surface-normal-1 (theta panels 16 a quarter turn split at medial edges, radial surface panels 3a, "
    "multipoles l <= 48 on 2 fm panels)";
constexpr int kColumns = 18;
// The shell correction's columns after those, and the normal form's shape
// functions B_s, B_c last.
constexpr int kShellColumns = 7;
constexpr int kShapeColumns = 2;
constexpr int kTotalColumn = 23, kBeta2QColumn = 24;

void field(std::string& s, double v) {
  s += shortest(v);
  s += ',';
}

// The key of a row: A, Z and the betas, each followed by its comma.
std::string row_key(const SurfaceRun& run, size_t unit) {
  const Nuclide& n = run.nuclei[run.nucleus_of(unit)].nuclide;
  std::string s = std::to_string(n.A) + ',' + std::to_string(n.Z) + ',';
  const Deformation d = run.grid.point(run.point_of(unit));
  for (double b : d.beta) field(s, b);
  return s;
}

std::string where(const std::string& path, size_t line) { return path + " line " + std::to_string(line) + ": "; }

}  // namespace

std::string table_header(const SurfaceRun& run) {
  std::string s =
      "A,Z,beta2,beta3,beta4,beta5,beta6,E,E_def,E_skyrme,E_coul_exch,E_coul_dir,R_p,R_n,Q0_p,"
      "rms_p,rms_n,params";
  if (run.shell) s += ",E_shell_p,E_shell_n,E_pair_p,E_pair_n,E_mic,E_tot,beta2_Q";
  if (run.density == DensityForm::normal) s += ",B_s,B_c";
  return s + '\n';
}

std::string table_row(const SurfaceRun& run, size_t unit, const PointEnergy& e, double e_sph) {
  std::string s = row_key(run, unit);
  for (double v : {e.E, e.E - e_sph, e.E_skyrme, e.E_coul_exch, e.E_coul_dir, e.R_p, e.R_n, e.Q0_p,
                   e.rms_p, e.rms_n})
    field(s, v);
  s += run.nuclei[run.nucleus_of(unit)].source;
  if (run.shell) {
    const PointEnergy::Shell& h = e.shell;
    for (double v : {h.E_shell_p, h.E_shell_n, h.E_pair_p, h.E_pair_n, h.E_mic, h.E_tot, h.beta2_Q}) {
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

std::string manifest_text(const SurfaceRun& run) {
  // A radial table's manifest is that of the tables made before the density
  // forms, which it resumes; a normal one names its form on a line of its own.
  std::string s = "nucdef-surface manifest 1\nnumerics " +
                  std::string(run.density == DensityForm::normal ? kNormalNumerics : kNumerics) + "\n";
  if (run.density == DensityForm::normal) s += "density normal\n";
  s += "columns " + table_header(run);
  for (size_t k = 0; k < 5; ++k) {
    s += BETA_NAMES[k];
    for (size_t i = 0; i < run.grid.axis[k].size(); ++i) s += (i ? "," : " ") + shortest(run.grid.axis[k][i]);
    s += '\n';
  }
  for (const NucleusEntry& n : run.nuclei) {
    s += "nucleus " + std::to_string(n.nuclide.A) + ' ' + std::to_string(n.nuclide.Z) + ' ' + n.source;
    for (double v : {n.params.AP, n.params.RP, n.params.AN, n.params.RN}) s += ' ' + shortest(v);
    s += '\n';
  }
  return s;
}

TableState scan_table(const std::string& path, const SurfaceRun& run) {
  return scan_table(path, run, UnitList::all(run.units()));
}

TableState scan_table(const std::string& path, const SurfaceRun& run, const UnitList& units) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TableError(path + ": cannot be read");
  TableState st;
  std::string line;
  size_t lineno = 0;
  const std::string header = table_header(run);
  const int columns =
      kColumns + (run.shell ? kShellColumns : 0) + (run.density == DensityForm::normal ? kShapeColumns : 0);
  while (std::getline(in, line)) {
    ++lineno;
    if (in.eof()) {  // no line feed after it: the torn end of an interrupted write
      st.torn = true;
      break;
    }
    if (lineno == 1) {
      if (line + '\n' != header) throw TableError(where(path, 1) + "not the header of a nucdef-surface table");
      st.keep += line.size() + 1;
      continue;
    }
    if (st.rows >= units.size())
      throw TableError(where(path, lineno) + "more rows than this run has (" + std::to_string(units.size()) + ")");
    const std::string key = row_key(run, units[st.rows]);
    if (line.compare(0, key.size(), key) != 0)
      throw TableError(where(path, lineno) + "expected the row beginning '" + key + "', found '" +
                       line.substr(0, key.size()) + "'");
    // E is the field after the key; every column must be there.
    size_t commas = 0;
    for (char c : line) commas += c == ',';
    double e = 0.0;
    const char* first = line.data() + key.size();
    const auto [end, ec] = std::from_chars(first, line.data() + line.size(), e);
    if (commas != static_cast<size_t>(columns) - 1 || ec != std::errc() || *end != ',')
      throw TableError(where(path, lineno) + "not a complete row");
    if (run.shell) {
      // E_tot and beta2_Q: the fields after the given numbers of commas.
      auto number_after = [&](int column) {
        size_t pos = 0;
        for (int k = 0; k < column; ++k) pos = line.find(',', pos) + 1;
        double v = 0.0;
        const auto [stop, err] = std::from_chars(line.data() + pos, line.data() + line.size(), v);
        if (err != std::errc() || (stop != line.data() + line.size() && *stop != ','))
          throw TableError(where(path, lineno) + "not a complete row");
        return v;
      };
      e = number_after(kTotalColumn);
      st.beta2_q.push_back(number_after(kBeta2QColumn));
    }
    st.energy.push_back(e);
    ++st.rows;
    st.keep += line.size() + 1;
  }
  if (lineno == 0 || (lineno == 1 && st.torn)) {  // empty, or a torn header: start afresh
    st = TableState{};
    st.torn = lineno > 0;
    st.keep = 0;
  }
  return st;
}

std::string summary_header(const SurfaceRun& run) {
  std::string s =
      "A,Z,E_sph,gs_beta2,gs_beta3,gs_beta4,gs_beta5,gs_beta6,E_gs,saddle_beta2,saddle_beta3,"
      "saddle_beta4,saddle_beta5,saddle_beta6,E_saddle,barrier,E_def_gs,a_p,R_p_sph,a_n,R_n_sph,"
      "params";
  if (run.shell) s += ",beta2_Q_gs,fit_beta2,fit_beta3,fit_beta4,fit_beta5,fit_beta6,E_fit,beta2_Q_fit";
  return s + '\n';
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
    s += ",,,,,,,";
  }
  field(s, e_gs - e_sph);
  for (double v : {n.params.AP, n.params.RP, n.params.AN, n.params.RN}) field(s, v);
  s += n.source;
  if (run.shell) {
    const RefinedMinimum fit = refine_minimum(run.grid, energy, beta2_q, land.ground);
    s += ',';
    field(s, beta2_q[land.ground]);
    for (double b : fit.d.beta) field(s, b);
    field(s, fit.energy);
    s += shortest(fit.q);
  }
  s += '\n';
  return s;
}
