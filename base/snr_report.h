// The receiver's S/N as decibels and as a signal report.
#pragma once

#include <string>

// snr: the receiver's signal-to-noise power ratio (any value, NaN included).
// dB receives 20 log10(snr - 2), never negative (0 for snr - 2 below 1 or not
// a number) and always finite. Returns the report: one S unit per 3 dB,
// "0" to "9", or above that "9+" followed by the whole decibels beyond 27 and
// " dB" ("9+3 dB" for snr 34).
std::string SnrReport(double snr, double& dB);
