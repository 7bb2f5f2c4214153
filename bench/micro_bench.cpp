// Benchmark and study of the microscopic correction (micro/).
//
//   micro_bench cost [REPEATS]   CPU time per point: the point's energy
//                                (surface library) and the correction of both
//                                kinds, for a point of a basis the workspace
//                                holds and for one of a new basis
//   micro_bench plateau          shell corrections against the smoothing width
//   micro_bench basis            the correction against the number of shells
//   micro_bench nodes            E_mic against the quadrature points beyond
//                                the basis's needs, at the shapes of the tests
//   micro_bench point B2 B3 B4 B5 B6 [N]
//                                plutonium-240 at one shape: its energy, then
//                                its correction N times (default 1); for
//                                callgrind, which counts the instructions of
//                                each function
//
// The nuclei use the density parameters of the shipped table; the protons'
// Coulomb potential is that of the point's own proton density, as in
// nucdef-surface --shell.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "correction.hpp"
#include "point.hpp"

namespace {

struct Case {
  const char* name;
  int A, Z;
  DensityParameters params;  // AP, RP, AN, RN of data/DENSPARA.SKM
  double beta[5];
};

const Case kCases[] = {
    {"208Pb sphere", 208, 82, {0.3685, 6.8356, 0.4611, 6.9086}, {0, 0, 0, 0, 0}},
    {"132Sn sphere", 132, 50, {0.3664, 5.7669, 0.4734, 5.8876}, {0, 0, 0, 0, 0}},
    {"240Pu b2=0.25 b4=0.06", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.25, 0, 0.06, 0, 0}},
    {"240Pu b2=0.45 b4=0.08", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.45, 0, 0.08, 0, 0}},
    {"240Pu b2=0.7 b4=0.12", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.7, 0, 0.12, 0, 0}},
    {"240Pu b2=0.3 b3=0.15 b4=0.05", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.3, 0.15, 0.05, 0, 0}},
};

// The nuclei and shapes of the tests and the README, for the quadrature study.
const Case kStudy[] = {
    {"208Pb sphere", 208, 82, {0.3685, 6.8356, 0.4611, 6.9086}, {0, 0, 0, 0, 0}},
    {"208Pb b2=0.1", 208, 82, {0.3685, 6.8356, 0.4611, 6.9086}, {0.1, 0, 0, 0, 0}},
    {"132Sn sphere", 132, 50, {0.3664, 5.7669, 0.4734, 5.8876}, {0, 0, 0, 0, 0}},
    {"154Sm b2=0.3 b4=0.08", 154, 62, {0.3713, 6.1325, 0.4537, 6.2037}, {0.3, 0, 0.08, 0, 0}},
    {"12C sphere", 12, 6, {0.3785, 2.5497, 0.3750, 2.5370}, {0, 0, 0, 0, 0}},
    {"12C b2=0.5", 12, 6, {0.3785, 2.5497, 0.3750, 2.5370}, {0.5, 0, 0, 0, 0}},
    {"240Pu b2=-0.3 b4=-0.1", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {-0.3, 0, -0.1, 0, 0}},
    {"240Pu b2=0 b4=0.05", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0, 0, 0.05, 0, 0}},
    {"240Pu b2=0.25 b4=0.05", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.25, 0, 0.05, 0, 0}},
    {"240Pu b2=0.25 b4=0.06", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.25, 0, 0.06, 0, 0}},
    {"240Pu b2=0.3 b4=0.1", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.3, 0, 0.1, 0, 0}},
    {"240Pu b2=0.45 b4=0.08", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.45, 0, 0.08, 0, 0}},
    {"240Pu b2=0.5 b4=0.05", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.5, 0, 0.05, 0, 0}},
    {"240Pu b2=0.6 b4=0.1", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.6, 0, 0.1, 0, 0}},
    {"240Pu b2=0.7 b4=0.12", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.7, 0, 0.12, 0, 0}},
    {"240Pu b2=1.0 b4=0.2", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {1.0, 0, 0.2, 0, 0}},
    {"240Pu b2=1.6 b4=0.3", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {1.6, 0, 0.3, 0, 0}},
    {"240Pu b2=0.3 b3=0.15 b4=0.05", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.3, 0.15, 0.05, 0, 0}},
    {"240Pu b2=0.5 b3=0.1 b4=0.08", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.5, 0.1, 0.08, 0, 0}},
    {"240Pu b2=0.2 b3=0.12 b4=0.05 b5=0.03", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {0.2, 0.12, 0.05, 0.03, 0}},
    {"240Pu b2=1.0 b3=0.2 b4=0.1", 240, 94, {0.3670, 7.2029, 0.4632, 7.2728}, {1.0, 0.2, 0.1, 0, 0}},
};

micro::Deformation micro_shape(const Case& c) {
  micro::Deformation d;
  std::copy(c.beta, c.beta + 5, d.beta.begin());
  return d;
}

Deformation point_shape(const Case& c) {
  Deformation d;
  std::copy(c.beta, c.beta + 5, d.beta);
  return d;
}

// CPU time of this thread (s): unlike the wall time, hardly affected by other
// processes on the machine.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "cost";
  const EnergyRule rule;
  PointWorkspace work;
  if (std::strcmp(what, "cost") == 0) {
    // The correction as nucdef-surface computes it: the point's own
    // multipole field, a workspace that keeps the basis.  Its first call
    // builds the basis's tables (a point of a new basis); the median is that
    // of the calls after it (a further point of the same basis).
    const int repeats = std::max(2, argc > 2 ? std::atoi(argv[2]) : 5);
    std::printf("%-30s %8s %12s %12s %8s  (CPU ms; medians of %d; shells %s)\n", "point", "energy", "corr. kept",
                "corr. new", "ratio", repeats, "16 below A = 150, 18 above");
    for (const Case& c : kCases) {
      const NucleusReference nucleus = prepare_nucleus(c.A, c.Z, c.params, rule, work);
      std::vector<double> te, tm;
      double total = 0.0, first = 0.0;
      micro::MicroWorkspace shell;
      for (int k = 0; k < repeats + 1; ++k) {
        double t0 = cpu_seconds();
        point_energy(nucleus, point_shape(c), rule, work);
        te.push_back(cpu_seconds() - t0);
        t0 = cpu_seconds();
        total = micro::microscopic_correction(c.A, c.Z, micro_shape(c), work.coulomb, {}, shell).total();
        const double t = cpu_seconds() - t0;
        if (k == 0)
          first = t;
        else
          tm.push_back(t);
      }
      std::printf("%-30s %8.1f %12.1f %12.1f %8.1f  E_mic = %.4f MeV\n", c.name, 1e3 * median(te), 1e3 * median(tm),
                  1e3 * first, median(tm) / median(te), total);
    }
  } else if (std::strcmp(what, "plateau") == 0) {
    std::printf("%-30s %6s %10s %10s %10s\n", "point", "gamma", "dE_p", "dE_n", "E_mic");
    for (const Case& c : kCases) {
      const NucleusReference nucleus = prepare_nucleus(c.A, c.Z, c.params, rule, work);
      point_energy(nucleus, point_shape(c), rule, work);
      micro::MicroWorkspace shell;
      for (double g = 0.9; g < 1.65; g += 0.1) {
        micro::MicroOptions o;
        o.smoothing_width = g;
        const micro::MicroscopicCorrection m =
            micro::microscopic_correction(c.A, c.Z, micro_shape(c), work.coulomb, o, shell);
        std::printf("%-30s %6.2f %10.4f %10.4f %10.4f\n", c.name, g, m.proton.shell.correction,
                    m.neutron.shell.correction, m.total());
      }
    }
  } else if (std::strcmp(what, "basis") == 0) {
    std::printf("%-30s %6s %10s %10s %10s %10s %8s\n", "point", "shells", "dE_p", "dE_n", "E_mic", "no subtr.",
                "ms");
    for (const Case& c : kCases) {
      const NucleusReference nucleus = prepare_nucleus(c.A, c.Z, c.params, rule, work);
      point_energy(nucleus, point_shape(c), rule, work);
      const int n0 = micro::basis_shells(c.A, micro::MicroOptions{});
      for (int n = n0 - 4; n <= n0 + 6; n += 2) {
        micro::MicroOptions o;
        o.shells = n;
        micro::MicroWorkspace shell;  // a new basis: the time of a first point
        const double t0 = cpu_seconds();
        const micro::MicroscopicCorrection m = micro::microscopic_correction(c.A, c.Z, micro_shape(c), work.coulomb, o, shell);
        const double t = cpu_seconds() - t0;
        o.continuum_subtraction = false;
        const double plain = micro::microscopic_correction(c.A, c.Z, micro_shape(c), work.coulomb, o, shell).total();
        std::printf("%-30s %6d %10.4f %10.4f %10.4f %10.4f %8.1f\n", c.name, n, m.proton.shell.correction,
                    m.neutron.shell.correction, m.total(), plain, 1e3 * t);
      }
    }
  } else if (std::strcmp(what, "nodes") == 0) {
    // A converged evaluation (40 and 30 points beyond the basis's needs) and
    // the differences of smaller rules from it.
    const int extra[][2] = {{16, 12}, {16, 10}, {14, 10}, {12, 10}, {16, 8}, {8, 12}, {60, 45}};
    std::printf("%-38s %12s", "point", "E_mic conv.");
    for (const auto& e : extra) std::printf("   %2d,%2d", e[0], e[1]);
    std::printf("   (E_mic minus the converged one, keV; z, perp points beyond the basis)\n");
    for (const Case& c : kStudy) {
      const NucleusReference nucleus = prepare_nucleus(c.A, c.Z, c.params, rule, work);
      point_energy(nucleus, point_shape(c), rule, work);
      micro::MicroOptions o;
      o.extra_z = 40;
      o.extra_perp = 30;
      micro::MicroWorkspace shell;
      const double converged = micro::microscopic_correction(c.A, c.Z, micro_shape(c), work.coulomb, o, shell).total();
      std::printf("%-38s %12.6f", c.name, converged);
      for (const auto& e : extra) {
        o.extra_z = e[0];
        o.extra_perp = e[1];
        const double v = micro::microscopic_correction(c.A, c.Z, micro_shape(c), work.coulomb, o, shell).total();
        std::printf(" %7.3f", 1e3 * (v - converged));
      }
      std::printf("\n");
    }
  } else if (std::strcmp(what, "point") == 0 && argc >= 7) {
    const Case& c = kCases[2];
    Deformation d;
    for (int k = 0; k < 5; ++k) d.beta[k] = std::atof(argv[2 + k]);
    micro::Deformation md;
    std::copy(d.beta, d.beta + 5, md.beta.begin());
    const int repeats = argc > 7 ? std::atoi(argv[7]) : 1;
    const NucleusReference nucleus = prepare_nucleus(c.A, c.Z, c.params, rule, work);
    point_energy(nucleus, d, rule, work);
    micro::MicroWorkspace shell;
    for (int k = 0; k < repeats; ++k) {
      const micro::MicroscopicCorrection m = micro::microscopic_correction(c.A, c.Z, md, work.coulomb, {}, shell);
      std::printf("E_mic = %.17g  (dE_p %.17g, dE_n %.17g, pair_p %.17g, pair_n %.17g)\n", m.total(),
                  m.proton.shell.correction, m.neutron.shell.correction, m.proton.pairing.correction,
                  m.neutron.pairing.correction);
    }
  } else {
    std::fprintf(stderr, "micro_bench: unknown study '%s' (cost, plateau, basis, nodes or point B2 B3 B4 B5 B6 [N])\n", what);
    return 2;
  }
  return 0;
}
