// The files of a search run (nucdef-search): the table, one row a nucleus,
// its manifest, and the path file.
//
// Table: a header line naming the columns, then one row per nucleus in the
// order given.  Columns (energies MeV; E is E_tot with the shell
// correction):
//   A, Z, E_sph (the spherical shape's energy), gs_beta2 .. gs_beta6,
//   gs_beta2_Q, E_gs, E_def_gs (E_gs - E_sph), with the shell correction
//   E_mic_gs (E_gs is the functional's energy plus it), then for each of the
//   inner barrier, the second well and the outer barrier its betas, beta2_Q
//   and energy above E_gs (surface/table.hpp's feature columns, empty where
//   there is none; all empty without a path), jumps (discontinuities of the
//   path), points (shapes computed), the spherical parameters a_p, R_p_sph,
//   a_n, R_n_sph and params ("file" or "fit").
// Manifest: beside the table (its name plus ".manifest"): the format, the
// numerics of the points and of the search (with NLopt's version), for the
// normal density form the line "density normal" (a radial table has none, as
// the tables made before the choice), the columns, every multipole's bounds or value, the path's end and step, every
// nucleus with its parameters.  A table is resumed only under the same
// manifest.
// Path file: surface/table.hpp's path rows, the nuclei in the order given,
// each nucleus's rows starting at step 0.
// Shards: shard K of N holds the nuclei K-1, K-1+N, K-1+2N, ... (dealt
// round-robin, so that light and heavy, cheap and costly nuclei mix); its
// table and path file hold their rows, and its manifest is the run's followed
// by "shard K/N" and, when it writes a path file, "path FILE" (as given).
// merge_search_shards joins shards 1/N .. N/N into the bytes of the whole
// run's table, manifest and path file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run.hpp"
#include "search.hpp"

// The most nuclei one run searches (a line of the manifest and a few
// hundred bytes of the table each; a million nuclei are some weeks of a
// processor with the shell correction).
inline constexpr size_t kSearchMaxNuclei = 1000000;
// The largest table, path file or manifest that is read back (--resume,
// merge): a table of a million nuclei is some 300 MB; paths beyond this
// belong in shards.
inline constexpr size_t kSearchMaxFileBytes = size_t{1} << 30;

// What a search run computes: its nuclei with their parameters and the
// settings.
struct SearchRun {
  std::vector<NucleusEntry> nuclei;
  SearchSettings settings;
  bool shell = false;
  // The form of the deformed densities (surface/point.hpp).  Radial here:
  // the tables made before the choice existed are radial; the command's
  // default is normal.
  DensityForm density = DensityForm::radial;
  // The calibrated macroscopic correction in E_tot (with the shell
  // correction and the normal form; surface/macroscopic.hpp), none in the
  // tables made before it.  Its table has after E_mic_gs the ground state's
  // E_mac_gs, shape functions B_s_gs, B_c_gs, B_k_gs, the smoothed Fermi
  // levels fermi_p_gs, fermi_n_gs (MeV) and the reach (surface/reach.hpp:
  // ok, light or continuum).
  std::optional<MacroscopicCorrection> mass;
  const MacroscopicCorrection* mass_correction() const { return mass ? &*mass : nullptr; }
};

std::string search_header(const SearchRun& run);
// The index of the column `name` in search_header(run), none when it has no such column.
std::optional<size_t> search_column(const SearchRun& run, std::string_view name);
// The row of nucleus k (with its line feed); e_sph its spherical energy.
std::string search_row(const SearchRun& run, size_t k, double e_sph, const SearchResult& r);
// The path rows of nucleus k (none without a path).
std::string search_path_rows(const SearchRun& run, size_t k, const SearchResult& r);
// The manifest of a table of `run` holding the nuclei `held` (every nucleus
// when null).
std::string search_manifest(const SearchRun& run, const std::vector<size_t>* held = nullptr);

struct SearchTableError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What an interrupted search holds: `rows` complete rows (nuclei 0 ..
// rows-1) ending at byte `keep` of the table.
struct SearchTableState {
  size_t rows = 0;
  std::uintmax_t keep = 0;
};
// Reads table `path` of `run` whose rows are those of the nuclei `held`
// (indices into run.nuclei, in row order): its header must be the run's, each
// complete row must begin with its nucleus's A and Z and have every column;
// a last line without its line feed is dropped; a row whose numbers are not
// finite numbers as the program writes them is refused.  Reads a regular
// file of at most kSearchMaxFileBytes.  Throws SearchTableError.
SearchTableState scan_search_table(const std::string& path, const SearchRun& run, const std::vector<size_t>& held);
// The bytes of path file `path` that hold the rows of the first `nuclei` of
// `held` (each nucleus's rows begin with step 0); throws SearchTableError
// when it does not begin with the path header or holds rows of other nuclei.
std::uintmax_t scan_search_path(const std::string& path, const SearchRun& run, const std::vector<size_t>& held,
                                size_t nuclei);

// The nuclei of shard k (1 .. n) of `count` nuclei.
std::vector<size_t> search_shard_nuclei(size_t count, size_t k, size_t n);

// The merged files of a complete set of shards.
struct MergedSearch {
  std::string table, manifest, path;  // path empty unless asked for
};
// Reads the shard tables `parts` (any order), each with its manifest beside
// it, checks that they are shards 1/N .. N/N of one run, each once and
// complete, and joins their rows (and, with `with_path`, those of the path
// files their manifests name; `path_input(file, what)` is called for each
// before it is read, to check it against the outputs).  The manifests are
// those of `program` (their first line "PROGRAM manifest 1": nucdef-chart's
// shards hold search tables too).  Throws SearchTableError.
MergedSearch merge_search_shards(const std::vector<std::string>& parts, bool with_path,
                                 const std::function<void(const std::string&, const std::string&)>& path_input = {},
                                 const std::string& program = "nucdef-search");
