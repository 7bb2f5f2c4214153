// The density-parameter file ("DENSPARA.SKM" layout): opening it, finding a
// nucleus's record, and checking the values of the record found.
//
// Layout: four leading lines that are skipped whatever they hold, then
// records of ten free-format numbers (freeread.hpp): A, Z, N, a_p, R_p, a_n,
// R_n (fm), and the rms radii (fm) and energy (MeV) of nucdef-fit's fit, which
// the model does not use.  The first record whose A and Z equal the
// nucleus's exactly is its record.
//
// Every failure throws ReadError with a message that names the file (as the
// caller calls it), the line where that applies, what was expected and what
// was found.  Nothing here writes to any stream.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "freeread.hpp"

// The fields of a record, and the line where it begins.  The model uses A, Z
// and the four density parameters; the others are carried for readers of
// the table (the Python module's read_params) and never checked.
struct DensityRecord {
  double A = 0.0, Z = 0.0;    // mass and charge number
  double AP = 0.0, RP = 0.0;  // proton diffuseness and radius parameter (fm)
  double AN = 0.0, RN = 0.0;  // neutron diffuseness and radius parameter (fm)
  long line = 0;
  double N = 0.0;                 // neutron number as written
  double RMSP = 0.0, RMSN = 0.0;  // rms radii of the fitted densities (fm)
  double E = 0.0;                 // Esky + Ec of the fit at zero deformation (MeV)
};

// Opens `path` for reading, refusing anything but a regular file: a missing
// file ("cannot open NAME: No such file or directory"), a directory, a FIFO,
// a device or a socket ("cannot read NAME: it is a directory" / "...: not a
// regular file (a FIFO)").  The open itself never blocks, so a FIFO without
// a writer cannot hang the program.  The stream is closed by the caller.
std::FILE* open_parameter_file(const std::string& path, const std::string& name);

// Skips the four leading lines of `u`, then reads records until one matches
// A and Z exactly (true, `rec` filled) or the file ends (false).  Blank lines
// after the last record count as its end.  Records that do not match are
// read but never checked.
bool find_density_record(TextUnit& u, double A, double Z, DensityRecord& rec);

// Skips the four leading lines of `u`, then reads every record, in file
// order; the records are not checked.
std::vector<DensityRecord> read_density_records(TextUnit& u);

// Checks that the record describes a nucleus the scan can compute: all its
// values finite, 1 <= Z < A <= 400, R_p and R_n within the radius fits'
// bracket [1, 10] fm, a_p and a_n within [0.1, 2] fm.  Throws ReadError
// "NAME, line L: expected a_p from 0.1 to 2 fm in the record of A = 208,
// Z = 82, found 0" for the first value that is not.
void check_density_record(const std::string& name, const DensityRecord& rec);

// A real as the shortest decimal that reads back as the same double
// ("208", "82.5", "1e+300", "nan"); for messages.
std::string shortest_decimal(double x);
