// Design of second-order IIR sections from analog prototypes by the bilinear transform with
// frequency pre-warping.
#pragma once

#include <array>

// First (a, b) pair of each prototype row: a section H(s) = 1 / (s^2 + b s + 1) at the cut-off scaled
// by a. Row N / 2 serves a cascade of N sections.
using IIRPrototypeRows = std::array<std::array<double, 2>, 3>;
extern const IIRPrototypeRows ButterworthData;
extern const IIRPrototypeRows BesselData;

// Scales the s and s^2 coefficients of a0 + a1 s + a2 s^2 by the pre-warped cut-off of fc at rate fs.
void prewarp(double* a0, double* a1, double* a2, double fc, double fs, int highpass);

// Maps (a0 + a1 s + a2 s^2) / (b0 + b1 s + b2 s^2) to a biquad: multiplies *k by the section's gain
// and writes coef[0..3] = denominator z^-1, z^-2 and numerator z^-1, z^-2 coefficients.
void bilinear(double a0, double a1, double a2, double b0, double b1, double b2, double* k, double fs,
              double* coef, int highpass);

// Pre-warps numerator and denominator at fc, then applies the bilinear transform.
void szxform(double a0, double a1, double a2, double b0, double b1, double b2, double fc, double fs,
             double* k, double* coef, int highpass);
