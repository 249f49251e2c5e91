#pragma once

class QScrollArea;

// Makes a resizable scroll area follow its content's minimum size when the
// content changes after it was set (rows built later, wrapped text that
// needs more lines at the width it gets).
void followContentSize(QScrollArea* scroll);

// Makes a scroll area around a form or a list of controls no Tab stop of its
// own, which a screen reader would announce without a name: Tab goes from
// control to control, and the area scrolls to each control that Tab or
// Backtab brings into it, also from a control outside it.
void followTabFocus(QScrollArea* scroll);
