#include "params.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scan.hpp"

namespace {

// What a record may hold for the scan to compute a nucleus.
//  - Mass number: the heaviest nuclei known have A of about 300; 400 is the
//    limit of nucdef-fit too.  A far larger A within the radius bracket is a
//    central density that no nucleus has (A = 2e9 prints asterisks).
//  - Radius parameters: the radius fits search [1, 10] fm, so a spherical
//    radius outside it cannot be kept by the deformed shapes.
//  - Diffusenesses: the Fermi factor exp((r - R S)/a) overflows when
//    (r - R S)/a exceeds 709, which at r = RMAX = 40 fm and the smallest
//    R S of the scan (0.685 fm for R = 1 fm at beta2 = -0.5) happens below
//    a = 0.056 fm and turns the energy density into NaN: at least 0.1 fm.
//    Above, the density must have fallen off at the edge of the integration
//    region: for R S up to 13.2 fm (R = 10 fm at beta2 = 0.5) and a = 2 fm
//    it is down to exp(-26.8/a) = 1.5e-6 of its central value there; larger
//    diffusenesses put their tail outside the region.  Nuclei have 0.4 to
//    0.7 fm.
constexpr double kMassMax = 400.0;
constexpr double kDiffusenessLow = 0.1;
constexpr double kDiffusenessHigh = 2.0;

const char* file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

std::string shortest_decimal(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::FILE* open_parameter_file(const std::string& path, const std::string& name) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, possibly for
  // ever; with it, every open returns at once and the check below refuses
  // what is not a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw ReadError("cannot open " + name + ": " + std::strerror(errno));
  struct stat st;
  std::string why;
  if (fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    why = "it is a directory";
  else if (!S_ISREG(st.st_mode))
    why = std::string("not a regular file (") + file_kind(st.st_mode) + ")";
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    why = std::strerror(errno);
  std::FILE* f = why.empty() ? fdopen(fd, "r") : nullptr;
  if (!f && why.empty()) why = std::strerror(errno);
  if (!f) {
    close(fd);
    throw ReadError("cannot read " + name + ": " + why);
  }
  return f;
}

namespace {

// Reads the next record of u (after the leading lines); false at the end.
bool next_density_record(TextUnit& u, DensityRecord& rec) {
  if (ATEOF(u)) return false;
  double f[10];
  READR(u, 10, f, "a record of 10 numbers");
  rec.A = f[0];
  rec.Z = f[1];
  rec.AP = f[3];
  rec.RP = f[4];
  rec.AN = f[5];
  rec.RN = f[6];
  rec.N = f[2];
  rec.RMSP = f[7];
  rec.RMSN = f[8];
  rec.E = f[9];
  rec.line = u.first_value_line;
  return true;
}

}  // namespace

bool find_density_record(TextUnit& u, double A, double Z, DensityRecord& rec) {
  for (int k = 1; k <= 4; ++k) SKIPLN(u, "one of the 4 leading lines");
  while (next_density_record(u, rec))
    if (rec.A == A && rec.Z == Z) return true;
  return false;
}

std::vector<DensityRecord> read_density_records(TextUnit& u) {
  for (int k = 1; k <= 4; ++k) SKIPLN(u, "one of the 4 leading lines");
  std::vector<DensityRecord> records;
  DensityRecord rec;
  while (next_density_record(u, rec)) records.push_back(rec);
  return records;
}

void check_density_record(const std::string& name, const DensityRecord& rec) {
  auto refuse = [&](const std::string& expected, double found) {
    throw ReadError(name + ", line " + std::to_string(rec.line) + ": expected " + expected +
                    " in the record of A = " + shortest_decimal(rec.A) +
                    ", Z = " + shortest_decimal(rec.Z) + ", found " + shortest_decimal(found));
  };
  // Comparisons are written so that NaN fails them.
  if (!(rec.Z >= 1.0)) refuse("Z of at least 1", rec.Z);
  if (!(rec.A > rec.Z)) refuse("A greater than Z", rec.A);
  if (!(rec.A <= kMassMax)) refuse("A of at most " + shortest_decimal(kMassMax), rec.A);
  const std::string a_range =
      " from " + shortest_decimal(kDiffusenessLow) + " to " + shortest_decimal(kDiffusenessHigh) + " fm";
  const std::string r_range =
      " from " + shortest_decimal(kRadiusFitLow) + " to " + shortest_decimal(kRadiusFitHigh) + " fm";
  const struct {
    const char* field;
    double value, low, high;
    const std::string& range;
  } fields[] = {
      {"a_p", rec.AP, kDiffusenessLow, kDiffusenessHigh, a_range},
      {"R_p", rec.RP, kRadiusFitLow, kRadiusFitHigh, r_range},
      {"a_n", rec.AN, kDiffusenessLow, kDiffusenessHigh, a_range},
      {"R_n", rec.RN, kRadiusFitLow, kRadiusFitHigh, r_range},
  };
  for (const auto& f : fields)
    if (!(f.value >= f.low && f.value <= f.high)) refuse(std::string(f.field) + f.range, f.value);
}
