#include "single_particle.hpp"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <stdexcept>

namespace micro {

namespace {

// z sums of one field for every pair (n_z, n_z') at every rho node:
// table[(i * nz + a) * nz + b] = sum_j F_ij f_a(xi_j) f'_b(xi_j).
class ZSums {
 public:
  ZSums(int nperp, int nz) : nz_(nz), data_(static_cast<size_t>(nperp) * nz * nz, 0.0) {}
  double& at(int i, int a, int b) { return data_[(static_cast<size_t>(i) * nz_ + a) * nz_ + b]; }
  double at(int i, int a, int b) const { return data_[(static_cast<size_t>(i) * nz_ + a) * nz_ + b]; }

 private:
  int nz_;
  std::vector<double> data_;
};

}  // namespace

std::vector<Level> diagonalise(const OscillatorBasis& basis, const PotentialGrid& fields,
                               bool parity_conserved) {
  const int np = basis.nodes_perp(), nzn = basis.nodes_z(), nz = basis.max_nz() + 1;
  const size_t npts = static_cast<size_t>(np) * static_cast<size_t>(nzn);
  if (fields.central.size() != npts || fields.so_drho.size() != npts || fields.so_dz.size() != npts)
    throw std::invalid_argument("diagonalise: fields do not match the basis grid");

  // Without a spin-orbit field the Hamiltonian does not act on the spin: the
  // levels are those of the spatial blocks of each Lambda.
  bool spin_orbit = false;
  for (size_t k = 0; k < npts && !spin_orbit; ++k) spin_orbit = fields.so_drho[k] != 0.0 || fields.so_dz[k] != 0.0;

  // Weighted fields: F0 = V - V_HO, F1 = W_rho / rho, F2 = W_z / rho, F3 = W_z,
  // F4 = W_rho.
  const double hwp = basis.hbar_omega_perp(), hwz = basis.hbar_omega_z();
  ZSums s0(np, nz), s1(np, nz), s2(np, nz), s3(np, nz), s4(np, nz);
  std::vector<double> f0(static_cast<size_t>(nzn)), f1(f0), f2(f0), f3(f0), f4(f0);
  for (int i = 0; i < np; ++i) {
    const double eta = basis.rule_perp().x[static_cast<size_t>(i)];
    const double wi = basis.rule_perp().w[static_cast<size_t>(i)];
    const double rho = basis.rho(i);
    for (int j = 0; j < nzn; ++j) {
      const size_t k = static_cast<size_t>(i) * nzn + j;
      const double xi = basis.rule_z().x[static_cast<size_t>(j)];
      const double w = wi * basis.rule_z().w[static_cast<size_t>(j)];
      const double vho = 0.5 * (hwp * eta + hwz * xi * xi);
      f0[static_cast<size_t>(j)] = w * (fields.central[k] - vho);
      f1[static_cast<size_t>(j)] = w * fields.so_drho[k] / rho;
      f2[static_cast<size_t>(j)] = w * fields.so_dz[k] / rho;
      f3[static_cast<size_t>(j)] = w * fields.so_dz[k];
      f4[static_cast<size_t>(j)] = w * fields.so_drho[k];
    }
    for (int a = 0; a < nz; ++a)
      for (int b = 0; b < nz; ++b) {
        double t0 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0, t4 = 0.0;
        if (b >= a) {
          for (int j = 0; j < nzn; ++j) t0 += f0[static_cast<size_t>(j)] * basis.h(a, j) * basis.h(b, j);
          s0.at(i, a, b) = s0.at(i, b, a) = t0;
        }
        if (!spin_orbit) continue;
        if (b >= a) {
          for (int j = 0; j < nzn; ++j) {
            const double hh = basis.h(a, j) * basis.h(b, j);
            t1 += f1[static_cast<size_t>(j)] * hh;
            t2 += f2[static_cast<size_t>(j)] * hh;
            t3 += f3[static_cast<size_t>(j)] * hh;
          }
          s1.at(i, a, b) = s1.at(i, b, a) = t1;
          s2.at(i, a, b) = s2.at(i, b, a) = t2;
          s3.at(i, a, b) = s3.at(i, b, a) = t3;
        }
        for (int j = 0; j < nzn; ++j) t4 += f4[static_cast<size_t>(j)] * basis.h(a, j) * basis.hd(b, j);
        s4.at(i, a, b) = t4;
      }
  }

  // The matrix element between two states of one Omega block.
  auto element = [&](const BasisState& sa, const BasisState& sb) {
    double m = 0.0;
    if (sa.two_sigma == sb.two_sigma) {
      // Same Lambda and Sigma: V - V_HO and the diagonal spin-orbit term.
      const double so = sa.two_sigma * sa.lambda;
      for (int i = 0; i < np; ++i)
        m += basis.g(sa.lambda, sa.nr, i) * basis.g(sb.lambda, sb.nr, i) *
             (s0.at(i, sa.nz, sb.nz) + so * s1.at(i, sa.nz, sb.nz));
      if (&sa == &sb) m += basis.energy(sa.nz, sa.nr, sa.lambda);
    } else {
      // a up (Lambda = l), b down (Lambda = l + 1): the spin-flip terms,
      // averaged with the same element taken from b's side.
      const BasisState& up = sa.two_sigma > 0 ? sa : sb;
      const BasisState& dn = sa.two_sigma > 0 ? sb : sa;
      const int lu = up.lambda, ld = dn.lambda;
      double from_up = 0.0, from_down = 0.0;
      for (int i = 0; i < np; ++i) {
        const double gu = basis.g(lu, up.nr, i), gdn = basis.g(ld, dn.nr, i);
        const double dgu = basis.gd(lu, up.nr, i), dgd = basis.gd(ld, dn.nr, i);
        from_up += -ld * gu * gdn * s2.at(i, up.nz, dn.nz) - gu * dgd * s3.at(i, up.nz, dn.nz) +
                   gu * gdn * s4.at(i, up.nz, dn.nz);
        from_down += -lu * gdn * gu * s2.at(i, dn.nz, up.nz) + gdn * dgu * s3.at(i, dn.nz, up.nz) -
                     gdn * gu * s4.at(i, dn.nz, up.nz);
      }
      m = 0.5 * (from_up + from_down);
    }
    return m;
  };

  // Eigenvalues of the states of `st` with the given parity (0: all).
  std::vector<Level> levels;
  auto solve = [&](const std::vector<BasisState>& st, int parity, int two_omega, bool kramers_twice) {
    std::vector<const BasisState*> pick;
    for (const BasisState& s : st)
      if ((spin_orbit || s.two_sigma > 0) && (parity == 0 || s.parity() == parity)) pick.push_back(&s);
    const int n = static_cast<int>(pick.size());
    if (n == 0) return;
    Eigen::MatrixXd H(n, n);
    for (int a = 0; a < n; ++a)
      for (int b = a; b < n; ++b) H(a, b) = H(b, a) = element(*pick[static_cast<size_t>(a)], *pick[static_cast<size_t>(b)]);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(H, Eigen::EigenvaluesOnly);
    if (solver.info() != Eigen::Success) throw std::runtime_error("diagonalise: eigensolver failed");
    for (int k = 0; k < n; ++k) {
      levels.push_back({solver.eigenvalues()(k), two_omega, parity});
      if (kramers_twice) levels.push_back({solver.eigenvalues()(k), two_omega - 2, parity});
    }
  };
  const std::vector<int> parities = parity_conserved ? std::vector<int>{1, -1} : std::vector<int>{0};
  for (int two_omega = 1; two_omega <= basis.max_two_omega(); two_omega += 2)
    for (int parity : parities) {
      // Without spin-orbit, the spatial block of Lambda = Omega - 1/2 (its
      // Sigma-up states) gives the levels of Omega and, for Lambda > 0, those
      // of Omega - 1 with Sigma down.
      solve(basis.block(two_omega), parity, two_omega, !spin_orbit && two_omega > 1);
    }
  std::stable_sort(levels.begin(), levels.end(),
                   [](const Level& x, const Level& y) { return x.energy < y.energy; });
  return levels;
}

}  // namespace micro
