// A terminal file that reaches into its sibling.
#include "station/ptt.h"
