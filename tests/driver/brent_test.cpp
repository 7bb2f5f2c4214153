/*
 * Tests BRENT on three objectives and tests PAUSEON on in-memory streams. Each objective records
 * every point it is asked for in g_calls and measures its value from g_centre. run clears g_calls
 * before each BRENT call, so a test sees only that call's evaluations. The tests check where the
 * minimum is found, that every evaluation stays between ax and cx, the behaviour on a constant
 * function, and the message written at the iteration limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "brent.hpp"

namespace {

std::vector<double> g_calls;
double g_centre = 0.0;

double parabola(const double& x) {
  g_calls.push_back(x);
  return (x - g_centre) * (x - g_centre);
}
double absval(const double& x) {
  g_calls.push_back(x);
  return std::fabs(x - g_centre);
}
double constant(const double& x) {
  g_calls.push_back(x);
  return 5.0;
}

double run(Objective f, double ax, double bx, double cx, double tol, double& xmin) {
  g_calls.clear();
  return BRENT(ax, bx, cx, f, tol, xmin);
}

}  // namespace

// Minima inside, at an end (outside the bracket) and at zero, located to the
// tolerance tol*|x| + 1e-10 (the bracket shrinks below twice that).
TEST(Brent, LocatesMinimaToTolerance) {
  struct Case {
    Objective f;
    double centre, ax, bx, cx, tol, want;
  } cases[] = {
      {parabola, 3.0, 1.0, 7.0, 10.0, 9.99999993922529e-09, 3.0},
      {parabola, 3.0, 10.0, 7.0, 1.0, 9.99999993922529e-09, 3.0},  // ends exchanged
      {absval, 4.2, 1.0, 7.0, 10.0, 1e-8, 4.2},
      {parabola, 0.0, -1.0, 0.5, 2.0, 0.0, 0.0},
      {parabola, -3.0, 1.0, 7.0, 10.0, 1e-8, 1.0},   // below the bracket
      {parabola, 12.0, 1.0, 7.0, 10.0, 1e-8, 10.0},  // above it
  };
  for (const Case& c : cases) {
    g_centre = c.centre;
    double xmin = 0.0;
    const double fmin = run(c.f, c.ax, c.bx, c.cx, c.tol, xmin);
    // For want 3.0 and tol 1e-8 this gives 2*(3e-8+1e-10) = 6.02e-8, and EXPECT_NEAR allows twice
    // that.
    const double tol = 2.0 * (c.tol * std::fabs(c.want) + 1e-10);
    EXPECT_NEAR(xmin, c.want, 2.0 * tol) << c.centre;
    // Calling c.f here appends xmin to g_calls, so the loop below also checks that xmin lies
    // inside the bracket.
    EXPECT_EQ(fmin, c.f(xmin)) << "result is F at XMIN";
    for (double x : g_calls) {
      EXPECT_GE(x, std::fmin(c.ax, c.cx));
      EXPECT_LE(x, std::fmax(c.ax, c.cx));
    }
  }
}

// Equal values count as improvements: a constant function walks towards a.
TEST(Brent, ConstantFunctionStepsTowardsLowerEnd) {
  double xmin;
  run(constant, 1.0, 7.0, 10.0, 1e-8, xmin);
  // A strict decrease at every call means each equal value was taken as the new best point.
  for (size_t k = 1; k < g_calls.size(); ++k) EXPECT_LT(g_calls[k], g_calls[k - 1]);
  EXPECT_LT(xmin, 1.0 + 1e-6);
}

// After 100 steps the message is written and, with input that is not a
// terminal, the best point is returned at once.
TEST(Brent, IterationLimitWritesMessageAndReturnsBestPoint) {
  // With stdin not a terminal, BRENT returns after its message instead of waiting for input.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  testing::internal::CaptureStdout();
  double xmin;
  // A constant over a bracket of 2e12 with tol 0 cannot converge, so the 100-step limit is
  // reached, giving 101 evaluations.
  const double f = run(constant, -1e12, 0.0, 1e12, 0.0, xmin);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Brent exceed maximum iterations.\n");
  EXPECT_EQ(g_calls.size(), 101u);
  EXPECT_EQ(xmin, g_calls.back());
  EXPECT_EQ(f, 5.0);
}

TEST(Pause, TerminalLinesRunUntilAnEmptyLine) {
  char dir[] = "/tmp/nucdef-pause-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string marker = std::string(dir) + "/ran";
  // Two messages appear for two lines read: the touch command, which is run, and the empty line
  // that ends the pause.
  std::string in = "touch " + marker + "\n\nnot read\n";
  char outbuf[256] = {};
  std::FILE* fin = fmemopen(in.data(), in.size(), "r");
  std::FILE* fout = fmemopen(outbuf, sizeof outbuf, "w");
  PAUSEON("msg", fin, fout, true);
  std::fclose(fout);
  EXPECT_EQ(std::string(outbuf), "msg\nmsg\n");
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
  std::fclose(fin);
  std::remove(marker.c_str());
  rmdir(dir);
}

TEST(Pause, EndOfInputEndsThePause) {
  char outbuf[64] = {};
  std::FILE* fin = std::tmpfile();  // empty
  std::FILE* fout = fmemopen(outbuf, sizeof outbuf, "w");
  PAUSEON("msg", fin, fout, true);
  std::fclose(fout);
  std::fclose(fin);
  EXPECT_EQ(std::string(outbuf), "msg\n");
}

TEST(Pause, RedirectedInputIsNeverRun) {
  char dir[] = "/tmp/nucdef-pause-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string marker = std::string(dir) + "/ran";
  std::string in = "touch " + marker + "\n";
  char outbuf[64] = {};
  std::FILE* fin = fmemopen(in.data(), in.size(), "r");
  std::FILE* fout = fmemopen(outbuf, sizeof outbuf, "w");
  // With false the message is written once, and ftell 0 shows fin was never read.
  PAUSEON("msg", fin, fout, false);
  std::fclose(fout);
  EXPECT_EQ(std::string(outbuf), "msg\n");
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  EXPECT_EQ(std::ftell(fin), 0) << "nothing read";
  std::fclose(fin);
  rmdir(dir);
}
