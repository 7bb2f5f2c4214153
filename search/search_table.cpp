#include "search_table.hpp"

#include <nlopt.h>

#include <fstream>

#include "grid.hpp"
#include "nuclide.hpp"
#include "table.hpp"

namespace {

// The version of the search: changes whenever the algorithm changes what it
// finds.
constexpr const char* kSearchVersion = "search-1 (BOBYQA and Brent to 0.001, path jumps over local grids 4x8)";

void field(std::string& s, double v) {
  s += shortest(v);
  s += ',';
}

std::string key(const Nuclide& n) { return std::to_string(n.A) + ',' + std::to_string(n.Z) + ','; }

size_t count_columns(const std::string& line) {
  size_t n = 1;
  for (char c : line) n += c == ',';
  return n;
}

std::string where(const std::string& path, size_t line) { return path + " line " + std::to_string(line) + ": "; }

}  // namespace

std::string search_header(const SearchRun& run) {
  std::string s = "A,Z,E_sph,gs_beta2,gs_beta3,gs_beta4,gs_beta5,gs_beta6,gs_beta2_Q,E_gs,E_def_gs";
  if (run.shell) s += ",E_mic_gs";
  s += feature_columns(true);
  s += ",jumps,points,a_p,R_p_sph,a_n,R_n_sph,params\n";
  return s;
}

std::string search_row(const SearchRun& run, size_t k, double e_sph, const SearchResult& r) {
  const NucleusEntry& n = run.nuclei[k];
  std::string s = key(n.nuclide);
  field(s, e_sph);
  for (double b : r.ground.d.beta) field(s, b);
  field(s, r.ground.e.beta2_q);
  field(s, r.ground.e.energy);
  s += shortest(r.ground.e.energy - e_sph);
  if (run.shell) s += ',' + shortest(r.ground.e.point.shell.E_mic);
  s += feature_fields(r.features, true);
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
    s += path_row(run.nuclei[k].nuclide, i, p.kind, p.d, p.e.beta2_q, p.e.energy, r.ground.e.energy, p.feature);
  }
  return s;
}

std::string search_manifest(const SearchRun& run) {
  int major = 0, minor = 0, bugfix = 0;
  nlopt_version(&major, &minor, &bugfix);
  std::string s = "nucdef-search manifest 1\nnumerics " + std::string(surface_numerics()) + "; " + kSearchVersion +
                  "; NLopt " + std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(bugfix) +
                  "\ncolumns " + search_header(run);
  const SearchAxes& a = run.settings.axes;
  for (size_t k = 0; k < 5; ++k) {
    s += BETA_NAMES[k];
    s += a.free[k] ? " free " + shortest(a.lo[k]) + ' ' + shortest(a.hi[k]) : " fixed " + shortest(a.value[k]);
    s += '\n';
  }
  if (run.settings.path_to)
    s += "path to " + shortest(*run.settings.path_to) + " step " + shortest(run.settings.path_step) + " depth " +
         shortest(run.settings.depth) + '\n';
  else
    s += "path none\n";
  return s + manifest_nuclei(run.nuclei);
}

SearchTableState scan_search_table(const std::string& path, const SearchRun& run) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SearchTableError(path + ": cannot be read");
  const std::string header = search_header(run);
  const size_t columns = count_columns(header);
  SearchTableState st;
  std::string line;
  size_t lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (in.eof()) break;  // a torn last line
    if (lineno == 1) {
      if (line + '\n' != header) throw SearchTableError(where(path, 1) + "not the header of this nucdef-search table");
      st.keep = line.size() + 1;
      continue;
    }
    if (st.rows >= run.nuclei.size())
      throw SearchTableError(where(path, lineno) + "more rows than this run has nuclei (" +
                             std::to_string(run.nuclei.size()) + ")");
    const std::string k = key(run.nuclei[st.rows].nuclide);
    if (line.compare(0, k.size(), k) != 0)
      throw SearchTableError(where(path, lineno) + "expected the row of " + nuclide_name(run.nuclei[st.rows].nuclide) +
                             ", found '" + line.substr(0, k.size()) + "'");
    if (count_columns(line) != columns) throw SearchTableError(where(path, lineno) + "not a complete row");
    ++st.rows;
    st.keep += line.size() + 1;
  }
  if (lineno <= 1 && st.keep == 0) st = SearchTableState{};
  return st;
}

std::uintmax_t scan_search_path(const std::string& path, const SearchRun& run, size_t nuclei) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SearchTableError(path + ": cannot be read");
  std::string line;
  size_t lineno = 0, blocks = 0;  // the nuclei whose rows have begun
  std::uintmax_t keep = 0;
  while (std::getline(in, line) && !in.eof()) {
    ++lineno;
    if (lineno == 1) {
      if (line + '\n' != path_header()) throw SearchTableError(where(path, 1) + "not the header of a path file");
      keep = line.size() + 1;
      continue;
    }
    // The step is the third field; step 0 begins the next nucleus's rows.
    const size_t comma = line.find(',', line.find(',') + 1);
    if (comma != std::string::npos && line.compare(comma + 1, 2, "0,") == 0) {
      if (blocks == nuclei) break;
      ++blocks;
    }
    if (blocks == 0) throw SearchTableError(where(path, lineno) + "a path row before the first step 0");
    const std::string want = key(run.nuclei[blocks - 1].nuclide);
    if (line.compare(0, want.size(), want) != 0)
      throw SearchTableError(where(path, lineno) + "expected a path row of " + nuclide_name(run.nuclei[blocks - 1].nuclide));
    keep += line.size() + 1;
  }
  if (blocks < nuclei)
    throw SearchTableError(path + " holds the paths of " + std::to_string(blocks) + " nuclei, the table the rows of " +
                           std::to_string(nuclei));
  return keep;
}
