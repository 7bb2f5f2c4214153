/*
 * Turns a table of ground states into the chart. parse_ground_states reads the CSV text into
 * nuclei in table order. make_chart derives one row per nucleus at the same index, plus the drip
 * lines of every chain. chart_csv, drip_lines_csv and drip_lines_beyond then render that result.
 * The separation energies come first, because the drip-line scans and the bound and reach columns
 * all read them from the rows.
 */
#include "chart_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

#include "grid.hpp"
#include "input.hpp"
#include "reach.hpp"

namespace {

// from_chars also accepts "inf" and "nan", so the isfinite test is what rejects them. The message
// quotes at most 40 characters of the field.
double number(std::string_view text, const std::string& where, const char* column) {
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    throw ChartError(where + column + " is '" + std::string(text.substr(0, 40)) + "', not a number");
  return v;
}

const char* kind_name(DripKind k) {
  switch (k) {
    case DripKind::neutron: return "neutron";
    case DripKind::two_neutron: return "two_neutron";
    case DripKind::proton: return "proton";
    case DripKind::two_proton: return "two_proton";
  }
  return "";
}

using Key = std::pair<int, int>;  // (Z, N)

// The scan of one chain for one kind of drip line: `members` the chain's
// nucleon numbers in ascending order, `binding` the binding per nucleon of
// each, `separation` the value of each (empty where it has none).
DripLine scan_chain(DripKind kind, int chain, const std::vector<int>& members, const std::vector<double>& binding,
                    const std::vector<std::optional<double>>& separation) {
  DripLine line;
  line.kind = kind;
  line.chain = chain;
  // The strict > keeps the first of equal maxima, so among tied isotopes the lowest member is the
  // start.
  size_t start = 0;
  for (size_t i = 1; i < members.size(); ++i)
    if (binding[i] > binding[start]) start = i;
  line.start = members[start];
  // Default for a scan that meets no negative value: the whole chain is bound and first_unbound
  // stays absent. `members` must not be empty.
  line.last_bound = members.back();
  // The start itself is never tested. Members whose value is empty are passed over, not treated as
  // unbound.
  size_t i = start + 1;
  for (; i < members.size(); ++i)
    if (separation[i] && *separation[i] < 0.0) break;
  if (i < members.size()) {
    line.first_unbound = members[i];
    // Example: members 10 to 14, start at 11, first negative value at 13. Then first_unbound is 13
    // and last_bound is 12. last_bound can equal the start.
    line.last_bound = members[i - 1];
    // Only members with a value >= 0 count as re-entrant; empty values are not listed.
    for (size_t j = i + 1; j < members.size(); ++j)
      if (separation[j] && *separation[j] >= 0.0) line.reentrant.push_back(members[j]);
  }
  return line;
}

// An absent value becomes an empty CSV cell.
std::string optional_field(const std::optional<double>& v) { return v ? shortest(*v) : std::string(); }

}  // namespace

ChartInput parse_ground_states(const std::string& text, const std::string& name) {
  ChartInput in;
  std::map<std::string, size_t> column;
  std::vector<size_t> copied_at;
  size_t columns = 0, lineno = 0;
  std::map<Key, size_t> seen;
  // Splits on '\n'. A final newline ends the loop without an extra empty line, because b then
  // equals the text's size.
  for (size_t b = 0; b < text.size();) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    const std::string_view line(text.data() + b, e - b);
    b = e + 1;
    ++lineno;
    const std::vector<std::string_view> f = csv_fields(line);
    const std::string where = name + ", line " + std::to_string(lineno) + ": ";
    if (lineno == 1) {
      // emplace keeps the first of two columns with the same name. The copied columns are taken in
      // kChartCopiedColumns order, not the table's order.
      for (size_t i = 0; i < f.size(); ++i) column.emplace(std::string(f[i]), i);
      for (const char* c : {"A", "Z", "E_gs"})
        if (!column.count(c)) throw ChartError(where + "no column " + c + ": not a table of ground states");
      for (const char* c : kChartCopiedColumns)
        if (column.count(c)) {
          in.copied_names.push_back(c);
          copied_at.push_back(column[c]);
        }
      columns = f.size();
      continue;
    }
    if (f.size() != columns)
      throw ChartError(where + "expected " + std::to_string(columns) + " fields, found " + std::to_string(f.size()));
    const double A = number(f[column["A"]], where, "A"), Z = number(f[column["Z"]], where, "Z");
    // A and Z are read as doubles and must be whole. A > Z guarantees at least one neutron.
    if (A != std::trunc(A) || Z != std::trunc(Z) || !(Z >= 1) || !(A > Z) || A > 9999)
      throw ChartError(where + "A and Z are not whole numbers with 1 <= Z < A <= 9999");
    ChartNucleus n;
    n.Z = static_cast<int>(Z);
    n.N = static_cast<int>(A) - n.Z;
    n.energy = number(f[column["E_gs"]], where, "E_gs");
    for (size_t at : copied_at) n.copied.emplace_back(f[at]);
    // Without a reach column every nucleus keeps continuum false.
    if (column.count("reach")) n.continuum = reach_of_word(f[column["reach"]]) == Reach::neutron_continuum;
    if (!seen.emplace(Key{n.Z, n.N}, in.nuclei.size()).second)
      throw ChartError(where + "a second row of A = " + std::to_string(n.Z + n.N) + ", Z = " + std::to_string(n.Z));
    in.nuclei.push_back(std::move(n));
  }
  // lineno stays 0 only for empty text. A table holding just its header gives zero nuclei.
  if (lineno == 0) throw ChartError(name + ": empty, not a table of ground states");
  return in;
}

Chart make_chart(const ChartInput& input, const MeasuredMasses& measured) {
  Chart chart;
  std::map<Key, double> excess;  // the model's mass excess by (Z, N)
  for (const ChartNucleus& n : input.nuclei) excess[{n.Z, n.N}] = atomic_mass_excess(n.Z, n.N, n.energy);
  auto at = [&](int Z, int N) -> std::optional<double> {
    const auto it = excess.find({Z, N});
    if (it == excess.end()) return std::nullopt;
    return it->second;
  };
  // The differences of the top, empty where a term is missing.
  auto diff = [](std::optional<double> a, double add, std::optional<double> b) -> std::optional<double> {
    if (!a || !b) return std::nullopt;
    return *a + add - *b;
  };
  chart.rows.resize(input.nuclei.size());
  for (size_t i = 0; i < input.nuclei.size(); ++i) {
    const ChartNucleus& n = input.nuclei[i];
    ChartRow& r = chart.rows[i];
    const std::optional<double> self = at(n.Z, n.N);
    // Every nucleus was entered in `excess` above, so self is always present.
    r.mass_excess = *self;
    if (const auto m = measured.find({n.Z, n.N}); m != measured.end()) r.measured = m->second.excess;
    r.S_n = diff(at(n.Z, n.N - 1), kNeutronMassExcess, self);
    r.S_2n = diff(at(n.Z, n.N - 2), 2.0 * kNeutronMassExcess, self);
    r.S_p = diff(at(n.Z - 1, n.N), kHydrogenMassExcess, self);
    r.S_2p = diff(at(n.Z - 2, n.N), 2.0 * kHydrogenMassExcess, self);
    // diff(self, -Delta(4He), Delta(Z-2, N-2)) gives Delta(Z, N) - Delta(4He) - Delta(Z-2, N-2).
    r.Q_alpha = diff(self, -kHelium4MassExcess, at(n.Z - 2, n.N - 2));
    r.Q_beta_minus = diff(self, 0.0, at(n.Z + 1, n.N - 1));
  }

  // The chains: isotopic (by Z, members N) and isotonic (by N, members Z),
  // each a list of input indices in ascending order of its members.
  std::map<int, std::vector<size_t>> isotopes, isotones;
  // Both maps order the chains by number. Inside a chain the indices stay in input order until
  // scan sorts them. A chain's numbers are distinct because the parser refused duplicate nuclei.
  for (size_t i = 0; i < input.nuclei.size(); ++i) {
    isotopes[input.nuclei[i].Z].push_back(i);
    isotones[input.nuclei[i].N].push_back(i);
  }
  auto binding_per_nucleon = [&](size_t i) {
    const ChartNucleus& n = input.nuclei[i];
    return -n.energy / (n.Z + n.N);
  };
  // Starts true for every nucleus. Each of the four scans that cover a nucleus can clear it, so a
  // nucleus keeps true only if it lies within all of them.
  std::map<Key, bool> inside;  // inside every drip line so far
  for (const ChartNucleus& n : input.nuclei) inside[{n.Z, n.N}] = true;
  // Takes members by value because it sorts its own copy.
  auto scan = [&](bool neutron, int chain, std::vector<size_t> members) {
    std::sort(members.begin(), members.end(), [&](size_t a, size_t b) {
      return neutron ? input.nuclei[a].N < input.nuclei[b].N : input.nuclei[a].Z < input.nuclei[b].Z;
    });
    std::vector<int> numbers;
    std::vector<double> binding;
    std::vector<std::optional<double>> one, two;
    for (size_t i : members) {
      numbers.push_back(neutron ? input.nuclei[i].N : input.nuclei[i].Z);
      binding.push_back(binding_per_nucleon(i));
      one.push_back(neutron ? chart.rows[i].S_n : chart.rows[i].S_p);
      two.push_back(neutron ? chart.rows[i].S_2n : chart.rows[i].S_2p);
    }
    // Pushes the single-nucleon line of a chain, then its pair line.
    for (bool pair : {false, true}) {
      const DripKind kind = neutron ? (pair ? DripKind::two_neutron : DripKind::neutron)
                                    : (pair ? DripKind::two_proton : DripKind::proton);
      DripLine line = scan_chain(kind, chain, numbers, binding, pair ? two : one);
      for (size_t k = 0; k < members.size(); ++k)
        if (numbers[k] > line.last_bound) inside[{input.nuclei[members[k]].Z, input.nuclei[members[k]].N}] = false;
      chart.drip_lines.push_back(std::move(line));
    }
  };
  // Isotopic chains by ascending Z come first, then isotonic chains by ascending N. The stable
  // sort that follows keeps this chain order within each kind.
  for (const auto& [Z, members] : isotopes) scan(true, Z, members);
  for (const auto& [N, members] : isotones) scan(false, N, members);
  // Each kind in turn: neutron lines were pushed as (1n, 2n) per Z; order
  // them by kind, then by chain.
  std::stable_sort(chart.drip_lines.begin(), chart.drip_lines.end(),
                   [](const DripLine& a, const DripLine& b) { return a.kind < b.kind; });

  for (size_t i = 0; i < input.nuclei.size(); ++i) {
    const ChartNucleus& n = input.nuclei[i];
    ChartRow& r = chart.rows[i];
    if (inside[{n.Z, n.N}]) {
      r.bound = "yes";
    } else {
      // Any negative value among the nucleus's own S_n, S_2n, S_p and S_2p gives "no". Absent
      // values are ignored.
      bool again = true;
      for (const auto& s : {r.S_n, r.S_2n, r.S_p, r.S_2p})
        if (s && *s < 0.0) again = false;
      r.bound = again ? "reentrant" : "no";
    }
    // The checks run in order, so a light nucleus is "light" even when continuum is set or it is
    // unbound.
    r.reach = n.Z + n.N < kReachMinimumA ? reach_word(Reach::light)
              : n.continuum                  ? reach_word(Reach::neutron_continuum)
              : r.bound != "yes"             ? "unbound"
                                             : reach_word(Reach::inside);
  }
  return chart;
}

std::string chart_csv(const ChartInput& input, const Chart& chart) {
  std::string s = "A,Z,N";
  for (const std::string& c : input.copied_names) s += ',' + c;
  s += ",mass_excess,mass_excess_measured,mass_excess_difference,S_n,S_2n,S_p,S_2p,Q_alpha,Q_beta_minus,bound,reach\n";
  for (size_t i = 0; i < input.nuclei.size(); ++i) {
    const ChartNucleus& n = input.nuclei[i];
    const ChartRow& r = chart.rows[i];
    s += std::to_string(n.Z + n.N) + ',' + std::to_string(n.Z) + ',' + std::to_string(n.N);
    for (const std::string& c : n.copied) s += ',' + c;
    s += ',' + shortest(r.mass_excess);
    s += ',' + optional_field(r.measured);
    // The difference is model minus measured, and the cell is empty without a measurement.
    s += ',' + (r.measured ? shortest(r.mass_excess - *r.measured) : std::string());
    for (const auto& v : {r.S_n, r.S_2n, r.S_p, r.S_2p, r.Q_alpha, r.Q_beta_minus}) s += ',' + optional_field(v);
    s += ',' + r.bound + ',' + r.reach + '\n';
  }
  return s;
}

std::string drip_lines_csv(const Chart& chart) {
  std::string s = "drip_line,Z,N,start,last_bound,first_unbound,status,reentrant\n";
  for (const DripLine& l : chart.drip_lines) {
    const bool neutron = l.kind == DripKind::neutron || l.kind == DripKind::two_neutron;
    // The chain number goes in the Z column for neutron kinds and in the N column for proton
    // kinds. For example, Z = 50 gives "neutron,50,," and N = 60 gives "proton,,60,".
    s += std::string(kind_name(l.kind)) + ',' + (neutron ? std::to_string(l.chain) + ',' : ',' + std::to_string(l.chain));
    s += ',' + std::to_string(l.start) + ',' + std::to_string(l.last_bound) + ',' +
         (l.first_unbound ? std::to_string(*l.first_unbound) : std::string()) + ',' +
         (l.first_unbound ? "found" : "beyond range") + ',';
    for (size_t i = 0; i < l.reentrant.size(); ++i) s += (i ? " " : "") + std::to_string(l.reentrant[i]);
    s += '\n';
  }
  return s;
}

std::string drip_lines_beyond(const Chart& chart) {
  std::string out;
  for (DripKind kind : {DripKind::neutron, DripKind::two_neutron, DripKind::proton, DripKind::two_proton}) {
    // The chains in runs of consecutive numbers: "20-24, 28".
    std::vector<int> open;
    // Chains of one kind appear in ascending order because of the sort in make_chart, which the
    // merging of runs below relies on.
    for (const DripLine& l : chart.drip_lines)
      if (l.kind == kind && !l.first_unbound) open.push_back(l.chain);
    std::string chains;
    for (size_t i = 0; i < open.size();) {
      size_t j = i;
      while (j + 1 < open.size() && open[j + 1] == open[j] + 1) ++j;
      chains += (chains.empty() ? "" : ", ") + std::to_string(open[i]) + (j > i ? "-" + std::to_string(open[j]) : "");
      i = j + 1;
    }
    if (chains.empty()) continue;
    std::string name = kind_name(kind);
    // "two_neutron" is written as "two-neutron". Kinds that have such chains are joined with "; ".
    std::replace(name.begin(), name.end(), '_', '-');
    const bool neutron = kind == DripKind::neutron || kind == DripKind::two_neutron;
    out += (out.empty() ? "" : "; ") + name + " drip line of " + (neutron ? "Z = " : "N = ") + chains;
  }
  return out;
}
