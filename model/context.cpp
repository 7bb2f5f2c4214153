/*
 * Gives a context its work space, allocated lazily, and caches values keyed on exact bit patterns.
 * The work arrays and the grid are created on the first call of their accessor and reused after
 * that. The pivot table is rebuilt, under the plans' lock, only when the region's bits change.
 * PiConstants is rebuilt only when the bits of state.PI change.
 */
#include "context.hpp"

#include <bit>

#include "hlmcyl.hpp"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A work array of n doubles, not initialised: its pages become resident only as the
// cubature reaches them.
std::unique_ptr<double[]> uninitialised(std::size_t n) {
  return std::unique_ptr<double[]>(new double[n]);
}

}  // namespace

std::shared_ptr<const ShiftedPivots> PotentialPlans::pivots(double rmax, double zmax) {
  std::lock_guard<std::mutex> lock(mutex_);
  // rmax_ and zmax_ start at 0, which is the bit pattern of +0.0. So for a region of +0.0, only
  // the null test forces the first build.
  if (!pivots_ || bits(rmax) != rmax_ || bits(zmax) != zmax_) {
    // Replacing pivots_ does not free tables already handed out: callers' shared_ptrs keep them
    // alive.
    pivots_ = std::make_shared<const ShiftedPivots>(
        hlmcyl_pivots(0.0, rmax, PotentialGrid::kMr, 5, -zmax, zmax, PotentialGrid::kNz, 1,
                      0.0));
    rmax_ = bits(rmax);
    zmax_ = bits(zmax);
  }
  return pivots_;
}

PotentialGrid::Key PotentialGrid::key_of(const ModelState& m) {
  return Key{{bits(m.Z), bits(m.RHOP), bits(m.RP), bits(m.AP), bits(m.B2P), bits(m.B3P),
              bits(m.B4P), bits(m.B5P), bits(m.B6P), bits(m.RMAX), bits(m.ZMAX), bits(m.PI)}};
}

ModelContext::ModelContext(std::shared_ptr<PotentialPlans> plans)
    : plans_(plans ? std::move(plans) : std::make_shared<PotentialPlans>()) {}

double* ModelContext::denint_work() {
  if (!denint_work_) denint_work_ = uninitialised(kDenintWork);
  return denint_work_.get();
}

double* ModelContext::epot_work() {
  if (!epot_work_) epot_work_ = uninitialised(kEpotWork);
  return epot_work_.get();
}

double* ModelContext::ecint_work() {
  if (!ecint_work_) ecint_work_ = uninitialised(kEcintWork);
  return ecint_work_.get();
}

PotentialGrid& ModelContext::grid() {
  if (!grid_) {
    auto g = std::make_unique<PotentialGrid>();
    g->RGRID = uninitialised(PotentialGrid::kMr + 1);
    g->ZGRID = uninitialised(PotentialGrid::kNz + 1);
    g->PHI = uninitialised(static_cast<std::size_t>(PotentialGrid::kLd) * (PotentialGrid::kNz + 1));
    g->WPOIS = uninitialised(PotentialGrid::kWork);
    // make_unique<double[]> value-initialises, so ZEROS is the only array here that starts at
    // zero.
    g->ZEROS = std::make_unique<double[]>(PotentialGrid::kNz + 1);
    g->BATCH = uninitialised(static_cast<std::size_t>(PotentialGrid::kMr) *
                             PotentialGrid::kBatchColumns);
    grid_ = std::move(g);
  }
  return *grid_;
}

const PiConstants& ModelContext::constants() {
  if (!constants_ || bits(state.PI) != constants_pi_) {
    constants_.emplace(state.PI);
    constants_pi_ = bits(state.PI);
  }
  return *constants_;
}
