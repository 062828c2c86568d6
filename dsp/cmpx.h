// Complex sample types of the modem.
#pragma once

// One complex sample: the unit that flows between the modem's stages.
struct fcmpx {
  float re;
  float im;
};

// A complex value in double precision: FFT twiddles and smoothing states.
struct wide_cmpx {
  double re;
  double im;
};
