/*
 * Turns an analog second-order section into digital filter coefficients. szxform scales numerator
 * and denominator with prewarp, then bilinear substitutes and normalises; both need the same
 * highpass flag.
 */
#include "board/bilinear.h"

#include <cmath>

namespace {

constexpr double Pi = 3.141592653589793;

} // namespace

// The second values are 2 cos 45, 22.5 and 15 degrees, the most damped pole pairs of orders 2, 4
// and 6.
const IIRPrototypeRows ButterworthData = {{
    {1.0, 1.414213562},
    {1.0, 1.847759},
    {1.0, 1.931852},
}};

const IIRPrototypeRows BesselData = {{
    {1.2736, 1.73205},
    {1.4192, 1.91608},
    {1.606, 1.95963},
}};

void prewarp(double* a0, double* a1, double* a2, double fc, double fs, int highpass) {
    (void)a0; // the constant term does not scale
    // fc must lie strictly between 0 and fs/2, or w becomes zero or unbounded.
    const double theta = Pi * fc / fs;
    // The reciprocal tangent designs a low-pass at fs/2 - fc, which bilinear then mirrors to fc.
    const double w = highpass ? 2.0 * fs / std::tan(theta) : 2.0 * fs * std::tan(theta);
    *a2 = *a2 / (w * w);
    *a1 = *a1 / w;
}

void bilinear(double a0, double a1, double a2, double b0, double b1, double b2, double* k, double fs,
              double* coef, int highpass) {
    const double fs2 = fs * fs;
    const double ad = 4.0 * a2 * fs2 + 2.0 * a1 * fs + a0;
    const double bd = 4.0 * b2 * fs2 + 2.0 * b1 * fs + b0;
    *k = *k * ad / bd;
    // A high-pass mirrors the response about fs/4: z -> -z flips the sign of the z^-1 terms.
    const double d = highpass ? -1.0 : 1.0;
    // Dividing by bd makes the leading denominator coefficient 1, which is why it is not stored.
    coef[0] = d * (2.0 * b0 - 8.0 * b2 * fs2) / bd;
    coef[1] = (4.0 * b2 * fs2 - 2.0 * b1 * fs + b0) / bd;
    coef[2] = d * (2.0 * a0 - 8.0 * a2 * fs2) / ad;
    coef[3] = (4.0 * a2 * fs2 - 2.0 * a1 * fs + a0) / ad;
}

void szxform(double a0, double a1, double a2, double b0, double b1, double b2, double fc, double fs,
             double* k, double* coef, int highpass) {
    prewarp(&a0, &a1, &a2, fc, fs, highpass);
    prewarp(&b0, &b1, &b2, fc, fs, highpass);
    bilinear(a0, a1, a2, b0, b1, b2, k, fs, coef, highpass);
}
