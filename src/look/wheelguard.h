#pragma once

class QApplication;

// Drop-downs, steppers, number and date fields never take the mouse wheel,
// focused or not: the wheel scrolls the form around them, so scrolling a
// long sheet never changes a value on its way. Keys still change them. The
// wheel alone does not focus them either: a click or Tab does. One filter
// for the whole application covers every such control, also those made
// later. Installing it again does nothing.
namespace WheelGuard {
void install(QApplication& application);
}
