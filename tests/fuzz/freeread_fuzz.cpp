// libFuzzer target of the free-format reader and the parameter-file lookup.
//
// One input is what a run of nucdef reads: its first line(s) the console
// input of A and Z, the rest a parameter file (four leading lines, then
// records), searched for A and Z and, when a record matches, checked.  Every
// outcome but a ReadError is a finding: a crash, a sanitizer report, a hang
// (libFuzzer's -timeout) or memory beyond -rss_limit_mb.  A number token on
// its own goes through PARSNUM as well.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "freeread.hpp"
#include "params.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  double v;
  PARSNUM(text.substr(0, text.find_first_of(" \t,\n")), v);

  std::FILE* fp = fmemopen(text.data(), text.size() + 1, "r");  // + 1: fmemopen needs a size > 0
  if (!fp) return 0;
  // The byte after the input is the string's terminating NUL: read it as
  // part of the input too, like any other byte.
  TextUnit con;
  con.fp = fp;
  con.name = "console input";
  try {
    double az[2];
    READR(con, 2, az, "A and Z");
    // The same stream goes on as the parameter file, from the next line.
    TextUnit par;
    par.fp = fp;
    par.name = "DENSPARA.SKM";
    DensityRecord rec;
    if (find_density_record(par, az[0], az[1], rec)) check_density_record(par.name, rec);
  } catch (const ReadError&) {
  }
  std::fclose(fp);
  return 0;
}
