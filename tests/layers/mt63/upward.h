// A modem file that reaches up.
#include "app/station_core.h"
