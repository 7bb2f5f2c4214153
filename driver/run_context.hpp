// The run driver's own computation: the process-wide context of the classic
// program, whose record is the shared model state MODEL, and the model's
// routines in their classic calling forms (no context argument), which work on
// it.  The run driver owns it and is its writer (start-up sets the nucleus and
// the constants, the scan the densities and deformations); the objectives
// store their trial radius into RP and RN and the potential sets GRIDOK, as
// in the classic program.  Everything below is a thin wrapper of the context
// form declared in model/ (densities.hpp, epot.hpp, coulomb.hpp).
//
// One thread at a time: the classic forms share this one context.  Work that
// runs on several threads uses a ModelContext per thread.
#pragma once

#include "context.hpp"
#include "coulomb.hpp"
#include "densities.hpp"
#include "epot.hpp"
#include "state.hpp"

// The process-wide context; its state is MODEL.
ModelContext& run_context();

// The shared model state of the classic program: run_context().state.
extern ModelState& MODEL;

double DENSP(double r, double theta);
double DENSN(double r, double theta);
void FDENS(const int& ndim, const double* x, const int& numfun, double* f);
void DENINT(double& IP, double& IN);
double FRADP(const double& x);
double FRADN(const double& x);
double HSKY(double r, double theta);
double HCEX(double r, double theta);
void FPOT(const int& ndim, const double* x, const int& numfun, double* f);
void EPOT(double& E1, double& E2);
void FCOUL2(const int& ndim, const double* x, const int& numfun, double* f);
double VCOUL(double r, double z);
void ECINT(double& E);
double potential_node(int i, int j);
