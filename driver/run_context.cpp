/*
 * Gives the classic model routines, which take no context argument, one shared context: each
 * wrapper forwards its arguments unchanged to the context form, passing either the process-wide
 * context or its state MODEL, so every call reads and writes that one record.
 */
#include "run_context.hpp"

ModelContext& run_context() {
  // Built on the first call, so any wrapper, and MODEL's own initialisation, finds it already
  // constructed.
  static ModelContext context;
  return context;
}

ModelState& MODEL = run_context().state;

// Point routines like this one take only the record, so they get MODEL; integrands and integrals
// take the whole context.
double DENSP(double r, double theta) { return DENSP(r, theta, MODEL); }
double DENSN(double r, double theta) { return DENSN(r, theta, MODEL); }

void FDENS(const int& ndim, const double* x, const int& numfun, double* f) {
  FDENS(ndim, x, numfun, f, &run_context());
}

void DENINT(double& IP, double& IN) { DENINT(IP, IN, run_context()); }
double FRADP(const double& x) { return FRADP(x, &run_context()); }
double FRADN(const double& x) { return FRADN(x, &run_context()); }

double HSKY(double r, double theta) { return HSKY(r, theta, MODEL); }
double HCEX(double r, double theta) { return HCEX(r, theta, MODEL); }

void FPOT(const int& ndim, const double* x, const int& numfun, double* f) {
  FPOT(ndim, x, numfun, f, &run_context());
}

void EPOT(double& E1, double& E2) { EPOT(E1, E2, run_context()); }

void FCOUL2(const int& ndim, const double* x, const int& numfun, double* f) {
  FCOUL2(ndim, x, numfun, f, &run_context());
}

double VCOUL(double r, double z) { return VCOUL(r, z, run_context()); }
void ECINT(double& E) { ECINT(E, run_context()); }
double potential_node(int i, int j) { return potential_node(i, j, run_context()); }
