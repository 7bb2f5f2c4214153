// libFuzzer target of the readers of what nucdef-surface reads back: the
// table of --resume and of a merge's shards (scan_table) and a merge's
// manifests (run_from_manifest).  The input is read as a table of five fixed
// runs (with and without the shell correction, every unit and a shard's
// selection, and one of the normal density form) and as a manifest.  A
// refusal is an answer; a crash, a sanitizer report, a hang or memory beyond
// -rss_limit_mb is a finding.  Invariants checked on what is accepted: a
// table's kept rows and bytes agree with its state (every energy finite and
// bounded); the manifest that the run read from a text writes reads back as
// the same run.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "table.hpp"

namespace {

SurfaceRun fixed_run(bool shell, DensityForm density = DensityForm::radial) {
  SurfaceRun run;
  run.shell = shell;
  run.density = density;
  run.grid.axis = {std::vector<double>{0.0, 0.1}, {0.0}, {-0.05, 0.05}, {0.0}, {0.0}};
  run.nuclei = {NucleusEntry{Nuclide{238, 92}, {0.366, 7.173, 0.4677, 7.2541}, "file"},
                NucleusEntry{Nuclide{110, 46}, {0.4, 5.6, 0.45, 5.7}, "fit"}};
  return run;
}

void scan(int fd, size_t size, const SurfaceRun& run, const UnitList& units) {
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  try {
    const TableState st = scan_table(fd, "fuzz.csv", run, units);
    if (st.rows > units.size() || st.energy.size() != st.rows || st.keep > size) std::abort();
    if (run.shell != (st.beta2_q.size() == st.rows) && st.rows > 0) std::abort();
    for (double e : st.energy)
      if (!std::isfinite(e) || std::fabs(e) > 2 * kTableEnergyBound) std::abort();
  } catch (const TableError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SurfaceRun plain = fixed_run(false), shell = fixed_run(true),
                          normal = fixed_run(true, DensityForm::normal);
  static const int fd = memfd_create("fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  scan(fd, size, plain, UnitList::all(plain.units()));
  scan(fd, size, shell, UnitList::all(shell.units()));
  scan(fd, size, plain, UnitList::of({1, 2, 5, 7}));
  scan(fd, size, shell, UnitList::of({0, 3, 4}));
  scan(fd, size, normal, UnitList::all(normal.units()));

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const ManifestRun m = run_from_manifest(text, "fuzz.csv.manifest", 1000);
    if (m.run.nuclei.empty()) std::abort();
    for (const auto& axis : m.run.grid.axis)
      if (axis.empty() || axis.size() > 1000) std::abort();
    // What the reader accepts, the writer writes back in a form the reader
    // takes to the same run.
    const std::string again = manifest_text(m.run);
    if (manifest_text(run_from_manifest(again, "again", 1000).run) != again) std::abort();
  } catch (const TableError&) {
  }
  return 0;
}
