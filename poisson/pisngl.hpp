// The program's pi: pi rounded to single precision and widened to double, the
// value of every root set of the solver and of the rest of the program (the
// model record's PI).  Its one home.
#pragma once

inline constexpr double PISNGL = 3.1415927410125732;
static_assert(PISNGL == static_cast<double>(static_cast<float>(3.14159265358979323846)),
              "PISNGL must be pi rounded to single precision");
