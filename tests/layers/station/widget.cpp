// Station logic with a widget.
#include <QWidget>
