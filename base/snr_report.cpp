#include "base/snr_report.h"

#include <cfloat>
#include <cmath>

std::string SnrReport(double snr, double& dB) {
  double a = snr - 2.0;
  if (!(a >= 1.0)) a = 1.0;          // also catches NaN
  if (!(a <= DBL_MAX)) a = DBL_MAX;  // an infinite S/N reads as the largest finite one
  dB = 20.0 * std::log(a) / std::log(10.0);
  const long long n = static_cast<long long>(dB * (1.0 / 3.0));
  if (n <= 9) return std::to_string(n);
  return "9+" + std::to_string(static_cast<long long>(dB - 27.0)) + " dB";
}
