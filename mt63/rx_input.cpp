#include "mt63/rx_input.h"

#include "mt63/tables.h"

int RxInputStage::Configure(const MT63ModeParams& mode, int integration) {
  dataLag = integration * 200;
  bool ok = splitter.Configure(mode.bandTaps, mode.bandShapeI, mode.bandShapeQ, mode.rate) == 0;
  ok = ok && history.Configure(dataLag + kWindow + 200, 0) == 0;
  syncPos = 0;
  lastDataPos = -dataLag;
  if (!ok) {
    Release();
    return -1;
  }
  return 0;
}

void RxInputStage::Release() {
  splitter.Release();
  history.Release();
}
