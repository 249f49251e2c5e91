#pragma once

class QScrollArea;

// Makes a resizable scroll area follow its content's minimum size when the
// content changes after it was set (rows built later, wrapped text that
// needs more lines at the width it gets).
void followContentSize(QScrollArea* scroll);
