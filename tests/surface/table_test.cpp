// What a run reads back: the rows of a table (--resume, merge) are the rows
// this program writes or are refused; manifests are read with the same
// rules; grids and point counts stay within their limits without wrapping.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "grid.hpp"
#include "shell.hpp"
#include "table.hpp"

namespace {

// Two nuclei on a 3 x 2 grid, with or without the shell correction, in
// either density form.
SurfaceRun small_run(bool shell, DensityForm density = DensityForm::radial) {
  SurfaceRun run;
  run.shell = shell;
  run.density = density;
  run.grid.axis = {std::vector<double>{0.0, 0.1, 0.2}, {0.0}, {-0.05, 0.05}, {0.0}, {0.0}};
  run.nuclei = {NucleusEntry{Nuclide{238, 92}, {0.366, 7.173, 0.4677, 7.2541}, "file"},
                NucleusEntry{Nuclide{110, 46}, {0.4, 5.6, 0.45, 5.7}, "fit"}};
  return run;
}

// A point as the computation yields one: its identities hold.
PointEnergy point_of(const SurfaceRun& run, size_t unit) {
  const double x = 1.0 + 0.01 * static_cast<double>(unit);
  PointEnergy e;
  e.E_skyrme = -2750.0 * x;
  e.E_coul_exch = -35.25 * x;
  e.E_coul_dir = 984.5 / x;
  e.E = e.E_skyrme + e.E_coul_exch + e.E_coul_dir;
  e.R_p = 7.1 * x;
  e.R_n = 7.2 * x;
  e.Q0_p = 1272.3 * x;
  e.rms_p = 5.8;
  e.rms_n = 5.9;
  if (run.density == DensityForm::normal) {
    e.B_s = 1.0 + 0.01 * static_cast<double>(unit);
    e.B_c = 1.0 - 0.005 * static_cast<double>(unit);
  }
  if (run.shell) {
    const Nuclide& n = run.nuclei[run.nucleus_of(unit)].nuclide;
    e.shell.E_shell_p = -1.5 * x;
    e.shell.E_shell_n = 2.25;
    e.shell.E_pair_p = 0.5;
    e.shell.E_pair_n = 0.75 / x;
    e.shell.E_mic = e.shell.E_shell_p + e.shell.E_shell_n + e.shell.E_pair_p + e.shell.E_pair_n;
    e.shell.E_tot = e.E + e.shell.E_mic;
    if (run.mass) {
      e.shell.E_mac = macroscopic_energy(n.A, n.Z, ShapeFunctions{e.B_s, e.B_c, 1.0}, *run.mass);
      e.shell.E_tot = e.E + e.shell.E_mic + e.shell.E_mac;
    }
    e.shell.beta2_Q = quadrupole_beta2(n.A, n.Z, e.Q0_p);
  }
  return e;
}

// small_run with the shell correction, the normal form and a macroscopic
// correction of every term but the curvature (whose B_k no table holds).
SurfaceRun mass_run() {
  SurfaceRun run = small_run(true, DensityForm::normal);
  run.mass = parse_macroscopic(
      "label test-1\nvolume -0.25\nsurface 0.75\nsymmetry 3.5\ncoulomb -0.0125\nwigner 1.5\nodd_odd 2\n"
      "constant 0.5\n",
      "c");
  return run;
}

std::string table_of(const SurfaceRun& run) {
  std::string t = table_header(run);
  for (size_t u = 0; u < run.units(); ++u) t += table_row(run, u, point_of(run, u), -1813.25 + run.nucleus_of(u));
  return t;
}

// Scans `text` as a table of `run`, through a descriptor of an in-memory file.
TableState scan_text(const std::string& text, const SurfaceRun& run) {
  const int fd = memfd_create("table", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  lseek(fd, 0, SEEK_SET);
  try {
    TableState st = scan_table(fd, "t.csv", run, UnitList::all(run.units()));
    close(fd);
    return st;
  } catch (...) {
    close(fd);
    throw;
  }
}

// Row `row` (from 1) of a table with field `field` (from 0) set to `value`.
std::string edited(const std::string& table, int row, int field, const std::string& value) {
  size_t at = 0;
  for (int k = 0; k < row; ++k) at = table.find('\n', at) + 1;
  for (int k = 0; k < field; ++k) at = table.find(',', at) + 1;
  const size_t end = table.find_first_of(",\n", at);
  return table.substr(0, at) + value + table.substr(end);
}

std::string field_of(const std::string& table, int row, int field) {
  size_t at = 0;
  for (int k = 0; k < row; ++k) at = table.find('\n', at) + 1;
  for (int k = 0; k < field; ++k) at = table.find(',', at) + 1;
  return table.substr(at, table.find_first_of(",\n", at) - at);
}

}  // namespace

// Genuine rows read back with their energies; a torn last line is reported.
TEST(Table, GenuineRowsAreKept) {
  for (const DensityForm density : {DensityForm::radial, DensityForm::normal})
  for (bool shell : {false, true}) {
    const SurfaceRun run = small_run(shell, density);
    const std::string table = table_of(run);
    const TableState st = scan_text(table, run);
    EXPECT_EQ(st.rows, run.units());
    EXPECT_EQ(st.keep, table.size());
    for (size_t u = 0; u < run.units(); ++u) {
      const PointEnergy e = point_of(run, u);
      EXPECT_EQ(st.energy[u], shell ? e.shell.E_tot : e.E);
    }
    const TableState torn = scan_text(table.substr(0, table.size() - 7), run);
    EXPECT_TRUE(torn.torn);
    EXPECT_EQ(torn.rows, run.units() - 1);
  }
}

// Rows whose numbers were edited, as the probe edited them (nan, +-1e308, a
// lowered energy), or damaged, are refused with the line and the column.
TEST(Table, EditedRowsAreRefused) {
  struct Case {
    bool shell;
    int row, field;  // row from 1 (the header is row 0), field from 0
    std::string value;
    const char* message;
    DensityForm density = DensityForm::radial;
  };
  constexpr DensityForm normal = DensityForm::normal;
  const std::vector<Case> cases = {
      {false, 3, 7, "nan", "line 4: E is nan, not a finite number"},
      {false, 3, 7, "inf", "E is inf, not a finite number"},
      {false, 3, 8, "1e+308", "E_def = 1e+308 MeV is beyond"},
      {false, 3, 7, "-2100", "E is not E_skyrme + E_coul_exch + E_coul_dir"},
      {false, 3, 8, "-300", "is not the spherical energy of the nucleus's other rows"},
      {false, 3, 9, "-1e+308", "E is not E_skyrme"},
      {false, 3, 11, "1e+308", "E is not E_skyrme"},
      {false, 3, 11, "1e308", "E_coul_dir is '1e308', not the shortest form 1e+308"},
      {false, 3, 12, "0", "R_p = 0 fm is not in (0, 40] fm"},
      {false, 3, 15, "41", "rms_p = 41 fm is not in (0, 40] fm"},
      {false, 3, 14, "1e+09", "Q0_p = 1e+09 fm^2 is beyond"},
      {false, 3, 13, "7.20", "R_n is '7.20', not the shortest form"},
      {false, 3, 13, "7.2x", "R_n is '7.2x', not a number"},
      {false, 3, 13, "", "R_n is '', not a number"},
      {false, 3, 17, "fit", "params is 'fit', not 'file'"},
      {true, 2, 23, "-1000", "E_tot is not E + E_mic"},
      {true, 2, 22, "-3", "E_mic is not E_shell_p + E_shell_n + E_pair_p + E_pair_n"},
      {true, 2, 24, "0.3", "beta2_Q is not the one of Q0_p"},
      {true, 2, 18, "nan", "E_shell_p is nan"},
      // The sharp shape functions of the normal form: the sphere's area is
      // the least and its Coulomb energy the largest of equal volume.
      {false, 3, 18, "0.999", "B_s = 0.999 is not in [1, ", normal},
      {false, 3, 18, "1e+13", "B_s = 1e+13 is not in [1, ", normal},
      {false, 3, 19, "1.001", "B_c = 1.001 is not in (0, 1]", normal},
      {false, 3, 19, "0", "B_c = 0 is not in (0, 1]", normal},
      {true, 2, 26, "-0.5", "B_c = -0.5 is not in (0, 1]", normal},
      {true, 2, 25, "nan", "B_s is nan", normal},
  };
  for (const Case& c : cases) {
    const SurfaceRun run = small_run(c.shell, c.density);
    const std::string table = edited(table_of(run), c.row, c.field, c.value);
    try {
      scan_text(table, run);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("edited or damaged"), std::string::npos) << e.what();
    }
  }
  // Lines longer than any row, and binary noise, are refused too.
  const SurfaceRun run = small_run(false);
  for (const std::string& junk : {table_header(run) + std::string(100000, '7') + "\n",
                                  table_header(run) + std::string("238,92,0,0,-0.05,0,0,\0\0\0\n", 25)}) {
    EXPECT_THROW(scan_text(junk, run), TableError);
  }
  // A consistent shift of E_def over a nucleus (the summary never reads it)
  // keeps the rows what the computation could write.
  std::string shifted = table_of(run);
  for (int row = 1; row <= 6; ++row) {
    const double e = std::stod(field_of(shifted, row, 7));
    shifted = edited(shifted, row, 8, shortest(e + 1813.25));
  }
  EXPECT_EQ(scan_text(shifted, run).rows, run.units());
}

// A manifest is read with the rules of what manifest_text writes: the round
// trip gives the run back; anything else is refused with its line.
TEST(Table, ManifestsReadBackStrictly) {
  for (const DensityForm density : {DensityForm::radial, DensityForm::normal})
  for (bool shell : {false, true}) {
    const SurfaceRun run = small_run(shell, density);
    const std::string text = manifest_text(run);
    const ManifestRun back = run_from_manifest(text, "m", 100);
    EXPECT_EQ(manifest_text(back.run), text);
    EXPECT_EQ(back.run.density, density);
    EXPECT_EQ(back.run.shell, shell);
    EXPECT_TRUE(back.fitted_without_parameters.empty());
  }
  const std::string good = manifest_text(small_run(false));
  const std::string normal = manifest_text(small_run(true, DensityForm::normal));
  auto replaced = [](std::string t, const std::string& from, const std::string& to) {
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  auto replaced_good = [&](const std::string& from, const std::string& to) { return replaced(good, from, to); };
  const std::string columns = normal.substr(normal.find("columns "), normal.find("beta2 ") - normal.find("columns "));
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {replaced_good("beta2 0,0.1,0.2", "beta2 0,0.1,0.1"), "m line 4: beta2: the value 0.1 is given twice"},
      {replaced_good("beta2 0,0.1,0.2", "beta2 0,nan"), "m line 4: beta2: expected a number"},
      {replaced_good("beta2 0,0.1,0.2", "beta2 0:0.65535:0.00001"), "beta2: not a comma list"},
      {replaced_good("nucleus 238 92 file", "nucleus 238 238 file"), "Z = 238 is not below A = 238"},
      {replaced_good("nucleus 238 92 file", "nucleus 0238 92 file"), "not A Z"},
      {replaced_good("nucleus 238 92 file", "nucleus 238 92 disk"), "the source of a nucleus is file or fit"},
      {replaced_good("0.366", "1e999"), "not a finite number"},
      {replaced_good("columns ", "columns x,"), "columns that nucdef-surface does not write"},
      {replaced_good("nucdef-surface manifest 1", "nucdef-surface manifest 2"), "m line 1: not the manifest"},
      {good + "anything\n", "a line that nucdef-surface does not write"},
      {good.substr(0, good.size() - 1), "a line without its line feed"},
      // The density line: before the columns, which must be the normal
      // form's (B_s, B_c last) then, and once.
      {replaced(normal, "density normal\n" + columns, columns + "density normal\n"),
       "line 3: columns that nucdef-surface does not write"},
      {replaced(normal, "density normal\n", "density normal\ndensity normal\n"), "a density line out of place"},
      {replaced(normal, ",B_s,B_c", ""), "columns that nucdef-surface does not write"},
      {replaced_good("columns ", "density normal\ncolumns "), "columns that nucdef-surface does not write"},
  };
  for (const auto& c : cases) {
    try {
      run_from_manifest(c.text, "m", 100);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A range cannot hold a value twice: a step finer than the doubles resolve
// puts neighbours on one double, which a list would refuse too.
TEST(Grid, RangeWithTheSameValueTwiceIsRefused) {
  std::vector<double> v;
  std::string why;
  EXPECT_FALSE(parse_axis("0.1:0.1000000000000001:0.00000000000000001", v, why));
  EXPECT_NE(why.find("gives the value 0.1 twice"), std::string::npos) << why;
  EXPECT_TRUE(v.empty());
  EXPECT_TRUE(parse_axis("0.1:0.1000000000000001:0.0000000000000001", v, why)) << why;  // two distinct doubles
  EXPECT_EQ(v.size(), 2u);
}

// The size of a grid whose axes' product does not fit a size_t: four axes
// of 65536 values are 2^64 points, which used to wrap to 0.
TEST(Grid, SizeDoesNotWrap) {
  Grid g;
  for (size_t k = 0; k < 4; ++k) g.axis[k].assign(65536, 0.0);
  g.axis[4] = {0.0};
  EXPECT_EQ(g.size_or_max(), SIZE_MAX);
  g.axis[3] = {0.0};
  EXPECT_EQ(g.size_or_max(), size_t{1} << 48);
}

// With the macroscopic correction a table has E_mac before E_tot and its
// manifest the coefficients: rows and manifest read back, E_mac and E_tot
// are checked against B_s, B_c and the coefficients, and the manifest line
// is only taken with the normal form and before the columns.
TEST(Table, MassCorrectionRowsAndManifest) {
  const SurfaceRun run = mass_run();
  const std::string table = table_of(run);
  EXPECT_NE(table.find(",E_mic,E_mac,E_tot,beta2_Q,B_s,B_c\n"), std::string::npos);
  const TableState st = scan_text(table, run);
  ASSERT_EQ(st.rows, run.units());
  for (size_t u = 0; u < run.units(); ++u) EXPECT_EQ(st.energy[u], point_of(run, u).shell.E_tot);

  const std::string text = manifest_text(run);
  EXPECT_NE(text.find("\nmass-correction test-1 volume=-0.25 surface=0.75 symmetry=3.5 coulomb=-0.0125 "
                      "curvature=0 wigner=1.5 odd_odd=2 constant=0.5 odd_nucleons=0\n"),
            std::string::npos);
  const ManifestRun back = run_from_manifest(text, "m", 100);
  ASSERT_TRUE(back.run.mass.has_value());
  EXPECT_EQ(back.run.mass->coefficient, run.mass->coefficient);
  EXPECT_EQ(manifest_text(back.run), text);

  // E_mac is the 23rd field (from 0), E_tot the 24th.
  const std::string e_mac = field_of(table, 2, 23), e_tot = field_of(table, 2, 24);
  auto refused = [&](const std::string& t, const char* message) {
    try {
      scan_text(t, run);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  };
  refused(edited(table, 2, 23, shortest(std::stod(e_mac) - 1.0)), "t.csv line 3: E_mac is not the correction of B_s and B_c");
  refused(edited(table, 2, 24, shortest(std::stod(e_tot) - 1.0)), "E_tot is not E + E_mic + E_mac");

  const std::string line = text.substr(text.find("mass-correction"), text.find("columns") - text.find("mass-correction"));
  std::string radial = manifest_text(small_run(true));
  radial.insert(radial.find("columns"), line);
  const std::string moved = text.substr(0, text.find("mass-correction")) + text.substr(text.find("columns"), text.find("beta2 ") - text.find("columns")) + line + text.substr(text.find("beta2 "));
  for (const auto& [bad, message] : {std::pair{radial, "a mass-correction line out of place"},
                                      std::pair{moved, "columns that nucdef-surface does not write"}}) {
    try {
      run_from_manifest(bad, "m", 100);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}
