// The math commands: one numeric function of one or two values into a variable (trigonometry,
// hyperbolic functions, roots, exponent and logarithms, power, absolute value, a random integer
// in a range, the CRC-32 of a text), and the projection of layer, camera and zoom values into a
// screen position and two scale factors.
#pragma once

#include <cstdint>

int CmdMath();               // slot 46
int CmdProjectCoordinates(); // slot 47

// A random integer between the bounds a and b inclusive, in either order, from the generator.
int64_t RandomInRange(int64_t a, int64_t b);

// The projection on plain arrays: n holds the integer elements 0..7 that are read, r the real
// elements 0..30; out receives X, Y, S and T.
void ProjectCoordinates(const int64_t n[8], const double r[31], double out[4]);
