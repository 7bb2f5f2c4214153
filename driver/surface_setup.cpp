/*
 * Turns the arguments of a surface run into checked pieces: the density form, the mass correction,
 * the grid, the list of nuclei and each nucleus's density parameters, plus the checks on point
 * count, shapes, reach and resume manifest. Errors from the lower readers (ReadError, InputError,
 * MacroscopicFileError) are rethrown as SurfaceSetupError with the same text. Some calls depend on
 * others. check_grid_shapes yields the smax that check_reach needs. resolve_parameters leaves
 * entries with source "fit" unfilled, so fitted_parameters must fill them before check_reach is
 * run for those nuclei.
 */
#include "surface_setup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstdio>

#include "input.hpp"
#include "point.hpp"
#include "state.hpp"
#include "table.hpp"

// Only the two exact lower-case names are accepted; "Normal" is refused.
DensityForm parse_density_form(const std::string& name, const std::string& option) {
  if (name == "normal") return DensityForm::normal;
  if (name == "radial") return DensityForm::radial;
  throw SurfaceSetupError(option + ": expected 'normal' or 'radial', found '" + name + "'");
}

const char kDensityHelp[] =
    "the form of the deformed densities: 'normal', Fermi functions of the distance to the surface, which keep "
    "their thickness all round the shape; or 'radial', of the distance along the radius, the form of nucdef and "
    "of the tables made before this choice (default normal)";

// The checks run in a fixed order, so "none" is accepted with any flags. An empty spec quietly
// means none when there is no shell correction or the densities are radial. Any other spec in
// those cases throws. Example: spec "" with shell and normal gives calibrated_macroscopic(); spec
// "calibrated" without shell throws at the next check.
std::optional<MacroscopicCorrection> parse_mass_correction(const std::string& spec, bool shell, DensityForm density,
                                                           const std::string& option) {
  if (spec == "none") return std::nullopt;
  if (spec.empty() && (!shell || density != DensityForm::normal)) return std::nullopt;
  if (!shell) throw SurfaceSetupError(option + " " + spec + ": the correction is part of E_tot, which needs --shell");
  if (density != DensityForm::normal)
    throw SurfaceSetupError(option + " " + (spec.empty() ? "calibrated" : spec) +
                            ": the correction is calibrated for the normal densities, not --density radial");
  if (spec.empty() || spec == "calibrated") return calibrated_macroscopic();
  // The file reader's error is rewrapped so its message starts with the option's name.
  try {
    return read_macroscopic(spec);
  } catch (const MacroscopicFileError& e) {
    throw SurfaceSetupError(option + ": " + e.what());
  }
}

const char kMassCorrectionHelp[] =
    "with --shell: the calibrated macroscopic correction E_mac added to E_tot, fitted to the measured masses "
    "(its own column): 'calibrated' (the default with the normal densities), 'none' (E_tot = E + E_mic, the "
    "energy of the tables made before it), or a FILE of coefficients in the format of the shipped "
    "data/mass_correction.txt";

// The value cap passed to parse_axis is one above kSurfaceMaxPoints, so a single oversized axis is
// refused here before any product is formed.
Grid parse_surface_grid(std::span<const std::string, 5> axes, const std::string& prefix) {
  Grid grid;
  for (size_t k = 0; k < 5; ++k) {
    std::string why;
    if (!parse_axis(axes[k], grid.axis[k], why, kSurfaceMaxPoints + 1))
      throw SurfaceSetupError(prefix + BETA_NAMES[k] + ": " + why);
  }
  return grid;
}

Nuclide parse_surface_nucleus(const std::string& text, const std::string& where) {
  Nuclide n;
  std::string why;
  if (!parse_nuclide(text, n, why)) throw SurfaceSetupError(where + "'" + text + "': " + why);
  return n;
}

namespace {

// Keeps check_density_record's message as it is and changes only the exception type.
void check_record(const std::string& path, const DensityRecord& r) {
  try {
    check_density_record(path, r);
  } catch (const ReadError& e) {
    throw SurfaceSetupError(e.what());
  }
}

}  // namespace

void append_table_nuclei(std::vector<Nuclide>& out, const std::string& path, const std::vector<DensityRecord>& records) {
  for (const DensityRecord& r : records) {
    check_record(path, r);
    // Whole numbers are required before the int cast, so A = 238.5 is refused rather than
    // truncated to 238.
    if (r.A != std::trunc(r.A) || r.Z != std::trunc(r.Z))
      throw SurfaceSetupError(path + ", line " + std::to_string(r.line) + ": expected whole numbers A and Z, found A = " +
                              shortest(r.A) + ", Z = " + shortest(r.Z));
    out.push_back(Nuclide{static_cast<int>(r.A), static_cast<int>(r.Z)});
  }
}

// The doubles are used only for the message text. The limits are checked on the exact size_t
// product. A SIZE_MAX from size_or_max, or a multiplication that overflows, counts as over the
// hard limit. Example: 2 nuclei x 600000 grid points = 1.2e6 needs force; 2e8 is refused even with
// force.
void check_point_count(size_t nuclei, const Grid& grid, bool force, const std::string& force_option) {
  // The grid's size and the product in doubles too: exact up to 2^53 and
  // never wrapping, for the message.
  double grid_points = 1.0;
  for (const auto& a : grid.axis) grid_points *= static_cast<double>(a.size());
  const double points = static_cast<double>(nuclei) * grid_points;
  const std::string count = shortest(points) + " points (" + std::to_string(nuclei) + " nuclei x " +
                            shortest(grid_points) + " grid points)";
  size_t exact = 0;
  const bool fits = grid.size_or_max() != SIZE_MAX && !__builtin_mul_overflow(nuclei, grid.size_or_max(), &exact);
  if (!fits || exact > kSurfaceMaxForcedPoints)
    throw SurfaceSetupError(count + ": more than " + shortest(static_cast<double>(kSurfaceMaxForcedPoints)) +
                            ", the most one run computes; split the nuclei or the grid over several runs");
  if (exact > kSurfaceMaxPoints && !force)
    throw SurfaceSetupError(count + ": more than a million; give " + force_option + " to compute them");
}

std::vector<Nuclide> parse_nuclide_list(std::string_view text, const std::string& name) {
  std::vector<Nuclide> out;
  std::string why;
  if (!parse_nuclide_list(text, out, why)) throw SurfaceSetupError(name + ", " + why);
  return out;
}

// Force is true, so only the hard limit can fail here, and the empty option name never appears in
// a message.
void check_surface_run(const SurfaceRun& run, const std::string& name) {
  check_point_count(run.nuclei.size(), run.grid, true, "");
  for (const NucleusEntry& e : run.nuclei) {
    DensityRecord r;
    r.A = e.nuclide.A;
    r.Z = e.nuclide.Z;
    r.AP = e.params.AP;
    r.RP = e.params.RP;
    r.AN = e.params.AN;
    r.RN = e.params.RN;
    try {
      check_density_record(name, r);
    } catch (const ReadError& x) {
      // The record's line is the manifest's nucleus line: say which nucleus.
      std::string what = x.what();
      const std::string prefix = name + ", line 0: ";
      if (what.starts_with(prefix)) what = name + ": " + what.substr(prefix.size());
      throw SurfaceSetupError(what);
    }
  }
  // Runs the shape check on one thread with no poll.
  check_reach(run, check_grid_shapes(run.grid));
}

// One block per thread, but only one per 4096 points plus one. Example: n = 10000 and threads = 8
// give 3 parts, covering 0..3333, 3333..6666 and 6666..10000. An empty grid gives one part and
// returns 0.
double check_grid_shapes(const Grid& grid, const std::function<void()>& poll, int threads) {
  ModelState constants;
  SETCON(constants);
  const size_t n = grid.size();
  // Contiguous blocks of points, one a thread; each finds its largest radius
  // and its first bad shape, and the blocks are combined in the grid's order.
  const size_t parts = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), n / 4096 + 1));
  std::vector<double> smax(parts, 0.0);
  std::vector<size_t> bad(parts, n);
  std::atomic<bool> stop{false};
  // Each block stops at its first bad point. Only the part run on the calling thread calls poll;
  // the helpers only watch the stop flag.
  auto check = [&](size_t part, bool polling) {
    const size_t begin = n * part / parts, end = n * (part + 1) / parts;
    for (size_t i = begin; i < end; ++i) {
      if ((i - begin) % 1024 == 0) {
        if (polling && poll) poll();
        if (stop.load(std::memory_order_relaxed)) return;
      }
      const ShapeRange range = shape_range(grid.point(i), constants.PI);
      // Written as a negation so that a NaN minimum also counts as a bad shape.
      if (!(range.min > 0.0)) {
        bad[part] = i;
        return;
      }
      smax[part] = std::max(smax[part], range.max);
    }
  };
  std::vector<std::thread> helpers;
  // If poll throws, the flag makes each helper return at its next 1024-point check. The helpers
  // are joined before the exception goes on, so no std::thread is destroyed while still joinable.
  try {
    for (size_t part = 1; part < parts; ++part) helpers.emplace_back(check, part, false);
    check(0, true);
  } catch (...) {
    stop = true;
    for (std::thread& t : helpers) t.join();
    throw;
  }
  for (std::thread& t : helpers) t.join();
  double largest = 0.0;
  // Blocks are scanned in grid order, and a block before the first bad one was checked in full. So
  // the point reported is the grid's first bad shape for any thread count.
  for (size_t part = 0; part < parts; ++part) {
    if (bad[part] < n) {
      const Deformation d = grid.point(bad[part]);
      std::string at;
      for (size_t k = 0; k < 5; ++k) at += std::string(k ? ", " : "") + BETA_NAMES[k] + " = " + shortest(d.beta[k]);
      throw SurfaceSetupError(at + ": the surface radius R0 (1 + sum beta_l Y_l0) is not positive in every direction");
    }
    largest = std::max(largest, smax[part]);
  }
  return largest;
}

// Takes the first record whose A and Z match, checked by a linear search. Only the mass-number
// range is checked for a missing nucleus; the fit itself happens later.
std::vector<NucleusEntry> resolve_parameters(const std::vector<Nuclide>& nuclei, const std::string& path,
                                             const std::vector<DensityRecord>& records) {
  std::vector<NucleusEntry> entries(nuclei.size());
  for (size_t k = 0; k < nuclei.size(); ++k) {
    NucleusEntry& e = entries[k];
    e.nuclide = nuclei[k];
    const auto rec = std::find_if(records.begin(), records.end(),
                                  [&](const DensityRecord& r) { return r.A == nuclei[k].A && r.Z == nuclei[k].Z; });
    if (rec != records.end()) {
      check_record(path, *rec);
      e.params = DensityParameters{rec->AP, rec->RP, rec->AN, rec->RN};
      e.source = "file";
    } else {
      if (nuclei[k].A < kFitMinA || nuclei[k].A > kFitMaxA)
        throw SurfaceSetupError(nuclide_name(nuclei[k]) + " is not in " + path +
                                ", and nucdef-fit's minimisation takes A from 2 to 400 only");
      e.source = "fit";
    }
  }
  return entries;
}

DensityParameters fitted_parameters(const FitResult& fit) { return DensityParameters{fit.AP, fit.RP, fit.AN, fit.RN}; }

std::string fit_note(const Nuclide& nuclide, const std::string& path, const FitResult& fit) {
  return nuclide_name(nuclide) + " is not in " + path + ": its parameters come from nucdef-fit's minimisation (a_p = " +
         shortest(fit.AP) + ", R_p = " + shortest(fit.RP) + ", a_n = " + shortest(fit.AN) + ", R_n = " +
         shortest(fit.RN) + " fm, E = " + shortest(fit.E) + " MeV)";
}

std::string fit_failure_message(const Nuclide& nuclide, const std::string& path) {
  return nuclide_name(nuclide) + " is not in " + path +
         ", and nucdef-fit's minimisation finds no minimum for it inside its search box";
}

// reach = max(RP, RN) * smax + 20 * max(AP, AN). Example: RN = 7.2, smax = 1.8, AN = 0.55 gives
// 12.96 + 11 = 23.96 fm, which is then compared with RMAX.
void check_reach(const SurfaceRun& run, double smax, const std::vector<bool>& held) {
  ModelState constants;
  SETCON(constants);
  for (size_t k = 0; k < run.nuclei.size(); ++k) {
    if (!held.empty() && !held[k]) continue;
    const NucleusEntry& e = run.nuclei[k];
    const double reach =
        std::max(e.params.RP, e.params.RN) * smax + kSurfaceMargin * std::max(e.params.AP, e.params.AN);
    if (reach > constants.RMAX)
      throw SurfaceSetupError(nuclide_name(e.nuclide) + ": the most elongated shape of the grid reaches " +
                              shortest(reach) + " fm with 20 diffusenesses of surface, beyond the model's " +
                              shortest(constants.RMAX) + " fm region");
  }
}

// Only the existence of DENSPARA.SKM is tested here; whether it is a regular file is left to the
// reader.
std::string parameter_file_path(const std::string& given, const std::string& shipped) {
  if (!given.empty()) return given;
  struct stat st;
  return ::stat("DENSPARA.SKM", &st) == 0 ? std::string("DENSPARA.SKM") : shipped;
}

void check_resume_manifest(const std::string& table, const std::string& manifest, DensityForm density) {
  const std::string path = table + ".manifest";
  std::string old;
  try {
    const UniqueFd fd = open_regular_input(path, path);
    // Reads one byte more than the new manifest, so a longer old manifest is seen as different
    // without reading all of it.
    old = read_prefix(fd.get(), manifest.size() + 1, path);
  } catch (const InputError& e) {
    // The open or read failed; stat tells "no manifest" apart from "a manifest that cannot be
    // read".
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
      throw SurfaceSetupError(table + " has no manifest " + path +
                              ": nothing says which arguments and parameters made it, so it is not resumed");
    throw SurfaceSetupError(std::string(e.what()) + "; not resumed");
  }
  if (old == manifest) return;
  // The named causes come first: a different density form, then the presence or absence of a
  // mass-correction line. Only after these is the first differing line reported.
  if (const auto other = density_form_mismatch(old, density, table, path)) throw SurfaceSetupError(*other);
  const bool mass_then = old.find("\nmass-correction ") != std::string::npos;
  if (mass_then != (manifest.find("\nmass-correction ") != std::string::npos))
    throw SurfaceSetupError(table + (mass_then ? " was made with the mass correction (" + path + "); give the same --mass-correction"
                                               : " was made without the mass correction (" + path +
                                                     "); give --mass-correction none") +
                            " to resume it");
  size_t line = 1, i = 0;
  while (i < old.size() && i < manifest.size() && old[i] == manifest[i]) line += old[i++] == '\n';
  throw SurfaceSetupError(table + " was made with other arguments or parameters (" + path + " line " +
                          std::to_string(line) + " differs); not resumed");
}

std::string shipped_data_file(const std::string& name) {
  // The command's own file, symbolic links resolved: PREFIX/bin/NAME.
  std::string exe(4096, '\0');
  // readlink does not add a terminator, and a result of n <= 0 skips straight to the build's data
  // directory.
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n > 0) {
    exe.resize(static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
      const std::string installed = exe.substr(0, slash) + "/../share/nucdef/" + name;
      struct stat st;
      // The installed copy is used only if it is a regular file; otherwise the directory built
      // into the program is used.
      if (::stat(installed.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return installed;
    }
  }
  return NUCDEF_DATA_DIR "/" + name;
}

std::string shipped_parameter_file() { return shipped_data_file("DENSPARA.SKM"); }

// The file is closed on success and on a read error. When the open itself throws, fp is still
// null.
std::vector<DensityRecord> read_parameter_file(const std::string& path) {
  std::FILE* fp = nullptr;
  try {
    fp = open_parameter_file(path, path);
    TextUnit u;
    u.fp = fp;
    u.name = path;
    std::vector<DensityRecord> records = read_density_records(u);
    std::fclose(fp);
    return records;
  } catch (const ReadError& e) {
    if (fp) std::fclose(fp);
    throw SurfaceSetupError(e.what());
  }
}

// Nuclei are kept in argument order and duplicates are kept. Errors from a single nucleus name the
// argument's 1-based position.
std::vector<Nuclide> expand_nuclei(const std::vector<std::string>& args, const std::string& params_path,
                                   const std::vector<DensityRecord>& records) {
  std::vector<Nuclide> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "table") {
      append_table_nuclei(out, params_path, records);
    } else if (!a.empty() && a[0] == '@') {
      const std::string path = a.substr(1);
      std::string text;
      try {
        const UniqueFd fd = open_regular_input(path, path);
        text = read_whole(fd.get(), kMaxNuclideList, path);
      } catch (const InputError& e) {
        throw SurfaceSetupError(e.what());
      }
      for (const Nuclide& n : parse_nuclide_list(text, path)) out.push_back(n);
    } else {
      out.push_back(parse_surface_nucleus(a, "argument " + std::to_string(i + 1) + " "));
    }
  }
  // Also reached when every argument expands to nothing, such as an @FILE holding only comments or
  // an empty "table".
  if (out.empty()) throw SurfaceSetupError("no nuclei given");
  return out;
}
