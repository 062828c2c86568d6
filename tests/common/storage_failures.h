// Storage failures on purpose, for the tests of every stage that obtains
// storage: each failure a test checks is one that was really injected.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "dsp/alloc.h"

// For ok = 0, 1, 2, ...: prepare() (fresh objects, storage granted), then
// configure() with the first ok storage requests granted and every later
// one refused, then check(ok) with storage granted again. A configuration
// that fails must have had a request refused (otherwise it failed for
// another reason); the sweep ends at the first configuration that
// succeeds, which must have had none refused. Expects at least one failing
// configuration, and a success within maxOk. Returns how many failed.
inline int SweepStorageFailures(const std::function<void()>& prepare, const std::function<int()>& configure,
                                const std::function<void(int ok)>& check, int maxOk = 1000) {
  int failures = 0;
  for (int ok = 0; ok <= maxOk; ++ok) {
    if (prepare) prepare();
    DspFailAllocationsAfter(ok);
    const int result = configure();
    const int refused = DspRefusedAllocations();
    DspAllocationsResume();
    if (result == 0) {
      EXPECT_EQ(refused, 0) << "succeeded although storage was refused, with " << ok << " granted";
      EXPECT_GT(failures, 0) << "no configuration failed: nothing was injected";
      return failures;
    }
    if (refused == 0) {
      ADD_FAILURE() << "failed without a refused request, with " << ok << " granted";
      return failures;
    }
    ++failures;
    check(ok);
  }
  ADD_FAILURE() << "no configuration succeeded with up to " << maxOk << " storage requests granted";
  return failures;
}
