// What every layer may do: its own headers and those below.
#include "app/station_core.h"
#include "station/ptt.h"
#include "terminal/terminal.h"
#include "base/clock.h"
#include <QWidget>
