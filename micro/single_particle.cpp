/*
 * Computes the single-particle levels of an axially symmetric potential in the oscillator basis,
 * in three stages. The HamiltonianTables constructor tabulates what depends on the basis alone:
 * pair lists of z quanta, Hermite products at the z nodes, the -V_HO z sums and the radial
 * products per Lambda. Hamiltonian::levels first calls z_sums, which fills the per-rho-node z sums
 * C, R, Z and D of the current fields. It then combines them into the spin-up, spin-down and
 * spin-flip tables of each Omega, fills and diagonalises each (Omega, parity) matrix, and sorts
 * the levels. diagonalise validates a full grid, detects whether any spin-orbit field is nonzero,
 * copies the upper z half when parity is conserved, and runs this once; the anonymous kernels do
 * the inner sums two lanes at a time.
 */
#include "single_particle.hpp"

#include <algorithm>
#include <stdexcept>

#include "lanes.hpp"

namespace micro {

namespace {

using lanes::load2;
using lanes::Pair;
using lanes::splat;
using lanes::store2;

// sum_i x_i y_i: four interleaved partial sums, two per vector.
inline double dot(const double* x, const double* y, int n) {
  // Two Pair accumulators make four partial sums over blocks of four entries, combined in a fixed
  // order; e.g. n = 7 takes 0..3 in the loop, 4..5 here and 6 as the scalar tail.
  Pair s0 = {0.0, 0.0}, s1 = {0.0, 0.0};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += load2(x + i) * load2(y + i);
    s1 += load2(x + i + 2) * load2(y + i + 2);
  }
  // At most three entries remain after the loop: one more pair, then at most one scalar.
  if (i + 2 <= n) {
    s0 += load2(x + i) * load2(y + i);
    i += 2;
  }
  const Pair s = s0 + s1;
  // The lanes of s0 + s1 are added first and the odd last entry after, so the order depends only
  // on n.
  return i < n ? (s[0] + s[1]) + x[i] * y[i] : s[0] + s[1];
}

// sum_i (x_i y_i + u_i v_i), likewise.
inline double dot2(const double* x, const double* y, const double* u, const double* v, int n) {
  // Same blocking as dot; each entry contributes x y + u v before accumulation.
  Pair s0 = {0.0, 0.0}, s1 = {0.0, 0.0};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += load2(x + i) * load2(y + i) + load2(u + i) * load2(v + i);
    s1 += load2(x + i + 2) * load2(y + i + 2) + load2(u + i + 2) * load2(v + i + 2);
  }
  if (i + 2 <= n) {
    s0 += load2(x + i) * load2(y + i) + load2(u + i) * load2(v + i);
    i += 2;
  }
  const Pair s = s0 + s1;
  return i < n ? (s[0] + s[1]) + (x[i] * y[i] + u[i] * v[i]) : s[0] + s[1];
}

// acc += f row, over n entries.
inline void axpy(double* acc, double f, const double* row, std::size_t n) {
  // The pair loop covers the even part of n; the scalar loop adds the last entry when n is odd.
  const Pair f2 = splat(f);
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) store2(acc + k, load2(acc + k) + f2 * load2(row + k));
  for (; k < n; ++k) acc[k] += f * row[k];
}

// out[k] = sum_j f[j] h[j n + k], k < n, j < columns (in ascending j): eight
// entries at a time held in registers over all j.
void node_sums(const double* h, std::size_t n, int columns, const double* f, double* out) {
  // h is laid out [j][k] with stride n; eight outputs stay in four Pairs across every column j, so
  // each output is written once and summed in ascending j.
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    Pair a0 = {0.0, 0.0}, a1 = a0, a2 = a0, a3 = a0;
    for (int j = 0; j < columns; ++j) {
      const Pair fj = splat(f[j]);
      const double* row = h + static_cast<std::size_t>(j) * n + k;
      a0 += fj * load2(row);
      a1 += fj * load2(row + 2);
      a2 += fj * load2(row + 4);
      a3 += fj * load2(row + 6);
    }
    store2(out + k, a0);
    store2(out + k + 2, a1);
    store2(out + k + 4, a2);
    store2(out + k + 6, a3);
  }
  // The last n mod 8 outputs, one at a time, also in ascending j.
  for (; k < n; ++k) {
    double a = 0.0;
    for (int j = 0; j < columns; ++j) a += f[j] * h[static_cast<std::size_t>(j) * n + k];
    out[k] = a;
  }
}

// The same for two fields f, g on one table h.
void node_sums2(const double* h, std::size_t n, int columns, const double* f, const double* g, double* out_f,
                double* out_g) {
  // Blocks of four outputs; each loaded pair of h feeds both f and g. For n = 10: k = 0..3 and
  // 4..7 here, then 8 and 9 in the scalar loop.
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    Pair a0 = {0.0, 0.0}, a1 = a0, b0 = a0, b1 = a0;
    for (int j = 0; j < columns; ++j) {
      const Pair fj = splat(f[j]), gj = splat(g[j]);
      const double* row = h + static_cast<std::size_t>(j) * n + k;
      const Pair h0 = load2(row), h1 = load2(row + 2);
      a0 += fj * h0;
      a1 += fj * h1;
      b0 += gj * h0;
      b1 += gj * h1;
    }
    store2(out_f + k, a0);
    store2(out_f + k + 2, a1);
    store2(out_g + k, b0);
    store2(out_g + k + 2, b1);
  }
  for (; k < n; ++k) {
    double a = 0.0, b = 0.0;
    for (int j = 0; j < columns; ++j) {
      a += f[j] * h[static_cast<std::size_t>(j) * n + k];
      b += g[j] * h[static_cast<std::size_t>(j) * n + k];
    }
    out_f[k] = a;
    out_g[k] = b;
  }
}

}  // namespace

HamiltonianTables::HamiltonianTables(OscillatorBasis basis) : basis_(std::move(basis)) {
  const OscillatorBasis& b = basis_;
  // nz_ counts z quanta 0..max_nz and sizes every square z table nz_ × nz_.
  nz_ = b.max_nz() + 1;
  np_ = b.nodes_perp();
  nzn_ = b.nodes_z();
  // For nzn_ = 7, j0_ = 3 and the upper half is nodes 3..6; for nzn_ = 8 it is nodes 4..7.
  j0_ = nzn_ / 2;
  const std::size_t nz = static_cast<std::size_t>(nz_), np = static_cast<std::size_t>(np_);
  weight_z_ = b.rule_z().w;
  weight_perp_ = b.rule_perp().w;
  inv_rho_.resize(np);
  // The reciprocal of rho at each rho node, used to scale the R and Z sums in levels.
  for (int i = 0; i < np_; ++i) inv_rho_[static_cast<std::size_t>(i)] = 1.0 / b.rho(i);

  // For nz_ = 3: all_ = (0,0),(0,1),(0,2),(1,1),(1,2),(2,2); even_ takes those with a + c even,
  // odd_ gets (0,1),(1,2).
  for (int a = 0; a < nz_; ++a)
    for (int c = a; c < nz_; ++c) {
      all_.push_back({a, c});
      ((a + c) % 2 == 0 ? even_ : odd_).push_back({a, c});
    }
  // Both orders are kept because h_a h'_b is not symmetric in a, b; for nz_ = 3:
  // (0,1),(1,0),(1,2),(2,1).
  for (int a = 0; a < nz_; ++a)
    for (int c = 0; c < nz_; ++c)
      if ((a + c) % 2 == 1) ordered_odd_.push_back({a, c});

  // Hermite products over all nodes.
  hh_all_.resize(static_cast<std::size_t>(nzn_) * all_.size());
  // hd_all_ holds every ordered pair at column a nz + c, which lets z_sums write the D sum of
  // column k straight to row k of d_.
  hd_all_.resize(static_cast<std::size_t>(nzn_) * nz * nz);
  for (int j = 0; j < nzn_; ++j) {
    double* hh = &hh_all_[static_cast<std::size_t>(j) * all_.size()];
    for (std::size_t k = 0; k < all_.size(); ++k) hh[k] = b.h(all_[k].a, j) * b.h(all_[k].b, j);
    double* hd = &hd_all_[static_cast<std::size_t>(j) * nz * nz];
    for (int a = 0; a < nz_; ++a)
      for (int c = 0; c < nz_; ++c) hd[static_cast<std::size_t>(a) * nz + static_cast<std::size_t>(c)] = b.h(a, j) * b.hd(c, j);
  }
  // Over the upper half, with the weight of the mirrored node folded in.
  const std::size_t nh = static_cast<std::size_t>(nzn_ - j0_);
  hh_even_.resize(nh * even_.size());
  hh_odd_.resize(nh * odd_.size());
  hd_odd_.resize(nh * ordered_odd_.size());
  for (std::size_t jh = 0; jh < nh; ++jh) {
    const int j = j0_ + static_cast<int>(jh);
    // Node j pairs with nzn_ - 1 - j; only the middle node of an odd count is its own mirror and
    // keeps weight 1. For nzn_ = 7 that is j = 3.
    const double mirror = j == nzn_ - 1 - j ? 1.0 : 2.0;
    for (std::size_t k = 0; k < even_.size(); ++k)
      hh_even_[jh * even_.size() + k] = mirror * (b.h(even_[k].a, j) * b.h(even_[k].b, j));
    for (std::size_t k = 0; k < odd_.size(); ++k)
      hh_odd_[jh * odd_.size() + k] = mirror * (b.h(odd_[k].a, j) * b.h(odd_[k].b, j));
    for (std::size_t k = 0; k < ordered_odd_.size(); ++k)
      hd_odd_[jh * ordered_odd_.size() + k] = mirror * (b.h(ordered_odd_[k].a, j) * b.hd(ordered_odd_[k].b, j));
  }

  // -V_HO = -(hbar omega_perp eta + hbar omega_z xi^2) / 2, summed over z.
  minus_vho_.assign(nz * nz * np, 0.0);
  // acc holds one running z sum per pair of all_ at the current rho node.
  std::vector<double> acc(all_.size());
  for (int i = 0; i < np_; ++i) {
    std::fill(acc.begin(), acc.end(), 0.0);
    const double eta = b.rule_perp().x[static_cast<std::size_t>(i)];
    for (int j = 0; j < nzn_; ++j) {
      const double xi = b.rule_z().x[static_cast<std::size_t>(j)];
      const double w = weight_perp_[static_cast<std::size_t>(i)] * weight_z_[static_cast<std::size_t>(j)];
      // The weighted -V_HO value at node (i, j), added to each pair's sum by axpy over the row of
      // h_a h_b.
      const double f = w * -(0.5 * (b.hbar_omega_perp() * eta + b.hbar_omega_z() * xi * xi));
      axpy(acc.data(), f, &hh_all_[static_cast<std::size_t>(j) * all_.size()], all_.size());
    }
    for (std::size_t k = 0; k < all_.size(); ++k) {
      const std::size_t a = static_cast<std::size_t>(all_[k].a), c = static_cast<std::size_t>(all_[k].b);
      // Written at (a, c) and (c, a), with the rho nodes of each pair contiguous, so dot can read
      // a table row straight against a radial row.
      minus_vho_[(a * nz + c) * np + static_cast<std::size_t>(i)] = acc[k];
      minus_vho_[(c * nz + a) * np + static_cast<std::size_t>(i)] = acc[k];
    }
  }

  // Radial products.
  const int lmax = b.max_nperp();
  // Two extra zero counts let the lookups at L + 1 for L = lmax and lmax + 1 read 0. For lmax = 4
  // the counts are 3, 2, 2, 1, 1, 0, 0.
  nr_count_.resize(static_cast<std::size_t>(lmax) + 3, 0);  // zero beyond lmax
  for (int L = 0; L <= lmax; ++L) nr_count_[static_cast<std::size_t>(L)] = (lmax - L) / 2 + 1;
  // Offsets run to lmax + 1, so the Lambda_d of the largest block has an offset, with an empty
  // table.
  gg_offset_.resize(static_cast<std::size_t>(lmax) + 2);
  pq_offset_.resize(static_cast<std::size_t>(lmax) + 2);
  std::size_t ngg = 0, npq = 0;
  // Each L adds c0² np gg entries and c0 c1 np pp/qq entries; at L = lmax, c1 is 0 and no cross
  // table is added.
  for (int L = 0; L <= lmax + 1; ++L) {
    const std::size_t c0 = static_cast<std::size_t>(nr_count_[static_cast<std::size_t>(L)]);
    const std::size_t c1 = static_cast<std::size_t>(nr_count_[static_cast<std::size_t>(L) + 1]);
    gg_offset_[static_cast<std::size_t>(L)] = ngg;
    pq_offset_[static_cast<std::size_t>(L)] = npq;
    ngg += c0 * c0 * np;
    npq += c0 * c1 * np;
  }
  gg_.resize(ngg);
  pp_.resize(npq);
  qq_.resize(npq);
  for (int L = 0; L <= lmax; ++L) {
    const int c0 = nr_count_[static_cast<std::size_t>(L)], c1 = nr_count_[static_cast<std::size_t>(L) + 1];
    for (int na = 0; na < c0; ++na) {
      for (int nb = 0; nb < c0; ++nb) {
        double* out = &gg_[gg_offset_[static_cast<std::size_t>(L)] + static_cast<std::size_t>(na * c0 + nb) * np];
        // g_na g_nb at each rho node, stored as rows contiguous in i.
        for (int i = 0; i < np_; ++i) out[i] = b.g(L, na, i) * b.g(L, nb, i);
      }
      for (int nd = 0; nd < c1; ++nd) {
        const std::size_t at = pq_offset_[static_cast<std::size_t>(L)] + static_cast<std::size_t>(na * c1 + nd) * np;
        for (int i = 0; i < np_; ++i) {
          const double gu = b.g(L, na, i), gd = b.g(L + 1, nd, i);
          pp_[at + static_cast<std::size_t>(i)] = gu * gd;
          // qq holds (g_d g_u' - g_u g_d') / 2, the radial factor that multiplies Z in the
          // spin-flip element.
          qq_[at + static_cast<std::size_t>(i)] = 0.5 * (gd * b.gd(L, na, i) - gu * b.gd(L + 1, nd, i));
        }
      }
    }
  }

  // The states of each Omega block, by spin.
  for (int two_omega = 1; two_omega <= b.max_two_omega(); two_omega += 2) {
    Block blk;
    // Blocks are pushed in order two_omega = 1, 3, 5, …, so levels recovers two_omega as 2 m + 1
    // from the index m.
    for (const BasisState& s : b.block(two_omega)) (s.two_sigma > 0 ? blk.up : blk.down).push_back(s);
    blocks_.push_back(std::move(blk));
  }
}

void Hamiltonian::z_sums(const HamiltonianTables& t, const NodeFields& f, bool spin_orbit) {
  const std::size_t nz = static_cast<std::size_t>(t.nz_), np = static_cast<std::size_t>(t.np_);
  // Every z table is laid out [(a nz + b) np + i], like minus_vho_.
  const std::size_t size = nz * nz * np;
  c_.resize(size);
  // R, Z and D are sized and written only when the fields have a spin-orbit part.
  if (spin_orbit) {
    r_.resize(size);
    z_.resize(size);
    d_.resize(size);
  }
  // The pair lists and Hermite products of the nodes summed over.
  const bool sym = f.symmetric;
  // In the symmetric case C and R use the even pairs and Z the odd ones; entries of pairs not
  // listed are not written by this call.
  const std::vector<HamiltonianTables::Pair>& pc = sym ? t.even_ : t.all_;  // C and R
  const std::vector<HamiltonianTables::Pair>& pz = sym ? t.odd_ : t.all_;   // Z
  const double* hc = sym ? t.hh_even_.data() : t.hh_all_.data();
  const double* hz = sym ? t.hh_odd_.data() : t.hh_all_.data();
  const double* hd = sym ? t.hd_odd_.data() : t.hd_all_.data();
  const std::size_t nd = sym ? t.ordered_odd_.size() : nz * nz;  // D: ordered pairs
  // With symmetry the sums run over the upper nodes only: for nzn_ = 7, first = 3 and columns = 4.
  const int first = sym ? t.j0_ : 0, columns = t.nzn_ - first;
  // One buffer is carved into the pair sums ac, ar, az, ad and the per-node weighted fields fc,
  // fr, fz, each of length columns.
  acc_.resize(2 * pc.size() + pz.size() + nd + 3 * static_cast<std::size_t>(columns));
  double* ac = acc_.data();
  double* ar = ac + pc.size();
  double* az = ar + pc.size();
  double* ad = az + pz.size();
  double* fc = ad + nd;  // the weighted fields at the nodes of one rho node
  double* fr = fc + columns;
  double* fz = fr + columns;
  for (int i = 0; i < t.np_; ++i) {
    const double wi = t.weight_perp_[static_cast<std::size_t>(i)];
    for (int jc = 0; jc < columns; ++jc) {
      // Matches the NodeFields indexing: [i · columns + jc], where columns is nodes_z when not
      // symmetric.
      const std::size_t node = static_cast<std::size_t>(i) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(jc);
      const double w = wi * t.weight_z_[static_cast<std::size_t>(first + jc)];
      // A null central field gives zero weights, and ac is zero-filled below.
      fc[jc] = f.central ? w * f.central[node] : 0.0;
      if (spin_orbit) {
        fr[jc] = w * f.so_drho[node];
        fz[jc] = w * f.so_dz[node];
      }
    }
    // node_sums2 shares each h load between C and R; otherwise only the sums that are needed are
    // taken.
    if (f.central && spin_orbit)
      node_sums2(hc, pc.size(), columns, fc, fr, ac, ar);
    else if (f.central)
      node_sums(hc, pc.size(), columns, fc, ac);
    else
      std::fill(ac, ac + pc.size(), 0.0);
    if (spin_orbit) {
      node_sums(hz, pz.size(), columns, fz, az);
      // D pairs dW/drho with the h_a h'_b table over nd ordered pairs.
      node_sums(hd, nd, columns, fr, ad);
    }
    const std::size_t ui = static_cast<std::size_t>(i);
    for (std::size_t k = 0; k < pc.size(); ++k) {
      const std::size_t ab = (static_cast<std::size_t>(pc[k].a) * nz + static_cast<std::size_t>(pc[k].b)) * np + ui;
      const std::size_t ba = (static_cast<std::size_t>(pc[k].b) * nz + static_cast<std::size_t>(pc[k].a)) * np + ui;
      // -V_HO is added here, so C is the central field minus V_HO; minus_vho_ holds the same value
      // at ab and ba.
      c_[ab] = c_[ba] = ac[k] + t.minus_vho_[ab];
      if (spin_orbit) r_[ab] = r_[ba] = ar[k];
    }
    if (!spin_orbit) continue;
    for (std::size_t k = 0; k < pz.size(); ++k) {
      const std::size_t ab = (static_cast<std::size_t>(pz[k].a) * nz + static_cast<std::size_t>(pz[k].b)) * np + ui;
      const std::size_t ba = (static_cast<std::size_t>(pz[k].b) * nz + static_cast<std::size_t>(pz[k].a)) * np + ui;
      z_[ab] = z_[ba] = az[k];
    }
    // Symmetric D is scattered by ordered pair; otherwise column k is already the pair a nz + b.
    if (sym) {
      for (std::size_t k = 0; k < nd; ++k)
        d_[(static_cast<std::size_t>(t.ordered_odd_[k].a) * nz + static_cast<std::size_t>(t.ordered_odd_[k].b)) * np + ui] = ad[k];
    } else {
      for (std::size_t k = 0; k < nd; ++k) d_[k * np + ui] = ad[k];
    }
  }
}

std::vector<Level> Hamiltonian::levels(const HamiltonianTables& t, const NodeFields& f) {
  // The spin-orbit part is used only when both derivative fields are given.
  const bool spin_orbit = f.so_drho != nullptr || f.so_dz != nullptr;
  if (spin_orbit && (f.so_drho == nullptr || f.so_dz == nullptr))
    throw std::invalid_argument("Hamiltonian: both spin-orbit fields or neither");
  z_sums(t, f, spin_orbit);
  const OscillatorBasis& basis = t.basis_;
  const std::size_t nz = static_cast<std::size_t>(t.nz_), np = static_cast<std::size_t>(t.np_);
  const int npi = t.np_;
  // Start of the rho-contiguous row of pair (a, b) in any z table.
  auto at = [&](int a, int b) { return (static_cast<std::size_t>(a) * nz + static_cast<std::size_t>(b)) * np; };
  const std::size_t size = nz * nz * np;
  // comb_ holds the spin-up and spin-down combined tables, one after the other.
  comb_.resize(2 * size);
  x_.resize(spin_orbit ? size : 0);
  double* up_c = comb_.data();     // C + Lambda_u R / rho, Lambda_u = m
  double* down_c = up_c + size;    // C - Lambda_d R / rho, Lambda_d = m + 1

  std::vector<Level> levels;
  // Symmetric fields give separate blocks for parity +1 and -1; otherwise one block labelled 0.
  const std::vector<int> parities = f.symmetric ? std::vector<int>{1, -1} : std::vector<int>{0};
  std::vector<const BasisState*> pick;
  for (std::size_t m = 0; m < t.blocks_.size(); ++m) {
    const HamiltonianTables::Block& blk = t.blocks_[m];
    const int two_omega = 2 * static_cast<int>(m) + 1;
    // Up states have Lambda = m and down states Lambda = m + 1.
    const int lu = static_cast<int>(m), ld = lu + 1;
    // The z tables of this Omega for the z quanta its states reach (in a
    // symmetric Hamiltonian only the pairs of the right parity are read).
    int top_u = -1, top_d = -1;
    // Only rows up to the largest nz of the block's states are combined; top_d stays -1 without
    // spin-orbit, so no down tables are built.
    for (const BasisState& s : blk.up) top_u = std::max(top_u, s.nz);
    if (spin_orbit)
      for (const BasisState& s : blk.down) top_d = std::max(top_d, s.nz);
    // Without spin-orbit the up block reads C directly.
    const double* cu = c_.data();
    if (spin_orbit) {
      cu = up_c;
      for (int a = 0; a <= top_u; ++a)
        for (int b = 0; b <= top_u; ++b) {
          if (f.symmetric && (a + b) % 2 != 0) continue;
          const std::size_t k = at(a, b);
          // Up: C + Lambda_u R/rho; down (next loop): C - Lambda_d R/rho, the same-spin spin-orbit
          // term with Sigma = ±1/2.
          for (int i = 0; i < npi; ++i) up_c[k + static_cast<std::size_t>(i)] = c_[k + static_cast<std::size_t>(i)] + lu * t.inv_rho_[static_cast<std::size_t>(i)] * r_[k + static_cast<std::size_t>(i)];
        }
      for (int a = 0; a <= top_d; ++a)
        for (int b = 0; b <= top_d; ++b) {
          if (f.symmetric && (a + b) % 2 != 0) continue;
          const std::size_t k = at(a, b);
          for (int i = 0; i < npi; ++i) down_c[k + static_cast<std::size_t>(i)] = c_[k + static_cast<std::size_t>(i)] - ld * t.inv_rho_[static_cast<std::size_t>(i)] * r_[k + static_cast<std::size_t>(i)];
        }
      // The spin-flip z table: -(Lambda_u + Lambda_d) Z / (2 rho) + (D_ud - D_du) / 2.
      const double half_sum = -0.5 * (lu + ld);
      // Rows are up nz quanta and columns down ones; kt is the transposed pair, which supplies
      // D_du.
      for (int a = 0; a <= top_u; ++a)
        for (int b = 0; b <= top_d; ++b) {
          if (f.symmetric && (a + b) % 2 != 1) continue;
          const std::size_t k = at(a, b), kt = at(b, a);
          for (int i = 0; i < npi; ++i)
            x_[k + static_cast<std::size_t>(i)] = half_sum * t.inv_rho_[static_cast<std::size_t>(i)] * z_[k + static_cast<std::size_t>(i)] +
                                                  0.5 * (d_[k + static_cast<std::size_t>(i)] - d_[kt + static_cast<std::size_t>(i)]);
        }
    }
    for (int parity : parities) {
      pick.clear();
      for (const BasisState& s : blk.up)
        if (parity == 0 || s.parity() == parity) pick.push_back(&s);
      // Up states come first and down states follow, so the matrix has up-up, up-down and
      // down-down blocks split at nup.
      const std::size_t nup = pick.size();
      if (spin_orbit)
        for (const BasisState& s : blk.down)
          if (parity == 0 || s.parity() == parity) pick.push_back(&s);
      const int n = static_cast<int>(pick.size());
      // A parity with no states in this Omega gives no block.
      if (n == 0) continue;
      const std::size_t un = static_cast<std::size_t>(n);
      matrix_.resize(un * un);
      values_.resize(un);
      double* H = matrix_.data();
      // Where each state's rows start in the radial and z tables: element
      // (a, b) reads radial row r_a + column r_b and z row z_a + column z_b.
      rows_.resize(4 * un);
      std::size_t* r_row = rows_.data();
      std::size_t* r_col = r_row + un;
      std::size_t* z_row = r_col + un;
      std::size_t* z_col = z_row + un;
      const std::size_t cu0 = static_cast<std::size_t>(t.nr_count_[static_cast<std::size_t>(lu)]);
      const std::size_t cd0 = static_cast<std::size_t>(t.nr_count_[static_cast<std::size_t>(ld)]);
      // Example: a Lambda with 3 radial states, np = 10 and nr = 2 gives r_row = 60 and r_col =
      // 20, so the pair (2, nb) starts at (2 · 3 + nb) · 10.
      for (std::size_t a = 0; a < un; ++a) {
        const std::size_t nr = static_cast<std::size_t>(pick[a]->nr), nzs = static_cast<std::size_t>(pick[a]->nz);
        r_row[a] = nr * (a < nup ? cu0 : cd0) * np;
        r_col[a] = nr * np;
        z_row[a] = nzs * nz * np;
        z_col[a] = nzs * np;
      }
      // The radial tables of Lambda_u and Lambda_d (the largest Lambda_u has
      // no Lambda_d, nor states of it).
      const double* gu = t.gg_.data() + t.gg_offset_[static_cast<std::size_t>(lu)];
      // For the largest block ld = lmax + 1 has an empty table; it has no down states, so nothing
      // is read from it.
      const double* gd = t.gg_.data() + t.gg_offset_[static_cast<std::size_t>(ld)];
      const double* pu = t.pp_.data() + t.pq_offset_[static_cast<std::size_t>(lu)];
      const double* qu = t.qq_.data() + t.pq_offset_[static_cast<std::size_t>(lu)];
      // Only entries with b >= a are filled in each row.
      for (std::size_t a = 0; a < un; ++a) {
        double* Ha = H + a * un;
        if (a < nup) {
          const double* g = gu + r_row[a];
          const double* c = cu + z_row[a];
          // Each element is one dot over the rho nodes of a radial product row and a z-table row.
          for (std::size_t b = a; b < nup; ++b) Ha[b] = dot(g + r_col[b], c + z_col[b], npi);
          if (nup < un) {
            // The spin-flip elements, r_row of an up state in the cross table.
            const std::size_t pr = static_cast<std::size_t>(pick[a]->nr) * cd0 * np;
            const double* pa = pu + pr;
            const double* qa = qu + pr;
            const double* xa = x_.data() + z_row[a];
            const double* za = z_.data() + z_row[a];
            for (std::size_t b = nup; b < un; ++b)
              Ha[b] = dot2(pa + r_col[b], xa + z_col[b], qa + r_col[b], za + z_col[b], npi);
          }
        } else {
          const double* g = gd + r_row[a];
          const double* c = down_c + z_row[a];
          for (std::size_t b = a; b < un; ++b) Ha[b] = dot(g + r_col[b], c + z_col[b], npi);
        }
        // The oscillator energy of the state goes on the diagonal.
        Ha[a] += basis.energy(pick[a]->nz, pick[a]->nr, pick[a]->lambda);
      }
      symmetric_eigenvalues(n, H, values_.data(), eigen_);
      // Without spin-orbit the spatial block of Lambda = Omega - 1/2 also
      // gives the levels of Omega - 1 (Sigma down), for Lambda > 0.
      const bool twice = !spin_orbit && two_omega > 1;
      for (int k = 0; k < n; ++k) {
        levels.push_back({values_[static_cast<std::size_t>(k)], two_omega, parity});
        if (twice) levels.push_back({values_[static_cast<std::size_t>(k)], two_omega - 2, parity});
      }
    }
  }
  // The stable sort keeps the push order (ascending Omega, parities 1 then -1) among equal
  // energies.
  std::stable_sort(levels.begin(), levels.end(), [](const Level& x, const Level& y) { return x.energy < y.energy; });
  return levels;
}

std::vector<Level> diagonalise(const OscillatorBasis& basis, const PotentialGrid& fields, bool parity_conserved) {
  const int np = basis.nodes_perp(), nzn = basis.nodes_z();
  const std::size_t npts = static_cast<std::size_t>(np) * static_cast<std::size_t>(nzn);
  // All three fields must cover the whole nodes_perp × nodes_z grid.
  if (fields.central.size() != npts || fields.so_drho.size() != npts || fields.so_dz.size() != npts)
    throw std::invalid_argument("diagonalise: fields do not match the basis grid");
  bool spin_orbit = false;
  // Any nonzero derivative switches the spin-orbit part on; all zeros leave both pointers null.
  for (std::size_t k = 0; k < npts && !spin_orbit; ++k) spin_orbit = fields.so_drho[k] != 0.0 || fields.so_dz[k] != 0.0;
  const HamiltonianTables tables(basis);
  NodeFields f;
  f.symmetric = parity_conserved;
  PotentialGrid upper;
  const PotentialGrid* g = &fields;
  // Row i is copied from columns first..nzn-1: for nzn = 7 and first = 3, source i · 7 + 3 + j
  // goes to i · 4 + j.
  if (parity_conserved) {
    const int first = tables.first_upper(), columns = tables.upper_nodes();
    for (const auto& [from, to] : {std::pair{&fields.central, &upper.central}, std::pair{&fields.so_drho, &upper.so_drho},
                                   std::pair{&fields.so_dz, &upper.so_dz}}) {
      to->resize(static_cast<std::size_t>(np) * static_cast<std::size_t>(columns));
      for (int i = 0; i < np; ++i)
        for (int j = 0; j < columns; ++j)
          (*to)[static_cast<std::size_t>(i * columns + j)] = (*from)[static_cast<std::size_t>(i * nzn + first + j)];
    }
    // upper lives until this function returns, so the pointers taken from it stay valid during
    // h.levels.
    g = &upper;
  }
  f.central = g->central.data();
  if (spin_orbit) {
    f.so_drho = g->so_drho.data();
    f.so_dz = g->so_dz.data();
  }
  Hamiltonian h;
  return h.levels(tables, f);
}

}  // namespace micro
