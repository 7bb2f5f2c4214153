// One computation of the nuclear model: the model record it works on and everything its
// integrals need besides (the cubatures' work arrays, the Coulomb potential grid with the
// work space of its solve, constants derived from the record), owned by one object.
// Integrands, objectives and the potential reach their computation through it, so
// several computations may run at once, one per thread, each in its own context.
//
// Ownership and lifetime: the caller owns the context; the context owns its work space,
// allocated on first use and without initialisation (a page that is never touched is
// never made resident: the 10 000 000-double work array of ECINT touches well under a
// megabyte).  Contexts may share the pivot table of the potential's solve through one
// PotentialPlans (built once, on first use, under a lock; immutable after).  A context is
// used by one thread at a time; nothing in it is shared with other contexts except the
// PotentialPlans.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "constants.hpp"
#include "reduction_context.hpp"
#include "state.hpp"

// The pivot tables of the potential grid's solve, for the contexts that share this
// object.  A table depends on the region (RMAX, ZMAX) alone.
class PotentialPlans {
 public:
  // The table for the region, built on the first call (by HLMCYL's planning) and then
  // returned to every caller; a different region replaces it.  Thread-safe.
  std::shared_ptr<const ShiftedPivots> pivots(double rmax, double zmax);

 private:
  std::mutex mutex_;
  std::uint64_t rmax_ = 0, zmax_ = 0;  // bit patterns of the region of pivots_
  std::shared_ptr<const ShiftedPivots> pivots_;
};

// The Coulomb potential grid of one context (see coulomb.hpp): 401 x 801 nodes over
// r in [0, RMAX], z in [-ZMAX, ZMAX], and what its solve needs.
struct PotentialGrid {
  static constexpr int kMr = 400;             // intervals in r
  static constexpr int kNz = 800;             // intervals in z
  static constexpr int kLd = kMr + 1;         // leading dimension of PHI
  static constexpr int kWork = 10000;         // the solve's work array
  static constexpr int kBatchColumns = 32;    // columns of a reduction level run together

  double DR = 0.0, DZ = 0.0;
  std::unique_ptr<double[]> RGRID;     // 401
  std::unique_ptr<double[]> ZGRID;     // 801
  std::unique_ptr<double[]> PHI;       // 401 x 801, column-major
  std::unique_ptr<double[]> WPOIS;     // kWork
  std::unique_ptr<double[]> ZEROS;     // 801 zeros: the derivative data of the solve, never read
  std::unique_ptr<double[]> BATCH;     // kMr x kBatchColumns
  std::shared_ptr<const ShiftedPivots> pivots;

  // The state the potential in PHI belongs to: everything the build reads (Z, RHOP,
  // RP, AP, B2P..B6P, RMAX, ZMAX, PI), as bit patterns, so that the comparison is exact
  // (a NaN equals itself, +0 and -0 differ).  A grid whose key differs from the current
  // state is never read: VCOUL rebuilds it.
  struct Key {
    std::uint64_t bits[12];
    bool operator==(const Key&) const = default;
  };
  bool built = false;
  Key key{};
  static Key key_of(const ModelState& m);
};

class ModelContext {
 public:
  // A context with its own potential plans, or sharing `plans` with other contexts.
  explicit ModelContext(std::shared_ptr<PotentialPlans> plans = nullptr);
  ModelContext(const ModelContext&) = delete;
  ModelContext& operator=(const ModelContext&) = delete;

  // The model record of this computation.
  ModelState state;

  // Where the console diagnostics of EPOT and ECINT go: appended here when set, written to
  // standard output when null.
  std::string* diagnostics = nullptr;

  // The work arrays of the model's cubatures (sizes of the classic program: 1 000 000
  // doubles for DENINT and EPOT, 10 000 000 for ECINT), allocated on first use.
  static constexpr int kDenintWork = 1000000;
  static constexpr int kEpotWork = 1000000;
  static constexpr int kEcintWork = 10000000;
  double* denint_work();
  double* epot_work();
  double* ecint_work();

  // The potential grid, allocated on first use.
  PotentialGrid& grid();

  // The plans this context uses (possibly shared).
  const std::shared_ptr<PotentialPlans>& plans() const { return plans_; }

  // The constants that follow from state.PI, formed again when PI has changed.
  const PiConstants& constants();

 private:
  std::shared_ptr<PotentialPlans> plans_;
  std::unique_ptr<double[]> denint_work_, epot_work_, ecint_work_;
  std::unique_ptr<PotentialGrid> grid_;
  std::optional<PiConstants> constants_;
  std::uint64_t constants_pi_ = 0;
};
