#include "mt63/rx_input.h"

#include <algorithm>
#include <cmath>

#include "mt63/tables.h"

int RxInputStage::Configure(const MT63ModeParams& mode, int integration) {
  dataLag = integration * 200;
  bool ok = splitter.Configure(mode.bandTaps, mode.bandShapeI, mode.bandShapeQ, mode.rate) == 0;
  ok = ok && history.Configure(dataLag + kWindow + 200, 0) == 0;
  syncPos = 0;
  lastDataPos = -dataLag;
  latestStart = 0;
  // Room for the station's capture blocks, so a block holding samples beyond
  // the limit is copied without allocating.
  ok = ok && limitedInput.Reserve(512) == 0;
  limitedInput.count = 0;
  limitedSamples = 0;
  if (!ok) {
    Release();
    return -1;
  }
  return 0;
}

void RxInputStage::Release() {
  limitedInput.Release();
  splitter.Release();
  history.Release();
}

int RxInputStage::Split(const float_buff& input) {
  const float_buff* block = &input;
  if (LimitInput(input, block) < 0) return -1;
  return splitter.Feed(*block);
}

int RxInputStage::LimitInput(const float_buff& input, const float_buff*& block) {
  block = &input;
  const float limit = inputLimit;
  int first = 0;
  // The comparison is false for a NaN too.
  while (first < input.count && std::fabs(input.items[first]) <= limit) ++first;
  if (first == input.count) return 0;
  // Only a block that holds such a sample is copied (the station's never do).
  if (limitedInput.Reserve(input.count) < 0) return -1;
  std::copy(input.items, input.items + input.count, limitedInput.items);
  for (int i = first; i < input.count; ++i) {
    if (!(std::fabs(limitedInput.items[i]) <= limit)) {
      limitedInput.items[i] = 0.f;
      ++limitedSamples;
    }
  }
  limitedInput.count = input.count;
  block = &limitedInput;
  return 0;
}
