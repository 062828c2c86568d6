// A modem file that uses Qt.
#include <QString>
