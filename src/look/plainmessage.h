#pragma once

#include <QString>

class QMessageBox;

namespace PlainMessage {
// Gives a message box its text and informative text, both shown exactly as
// given: names, paths and service messages come from outside and are never
// read as markup. The box's own text format covers only its main text; the
// informative text has a label of its own that would render a link and open
// it in a browser. Both wrap anywhere (see wrapAnywhere).
void setTexts(QMessageBox* box, const QString& text, const QString& informative = QString());

// Lays the box's text and informative text out in the kit's wrapping
// labels: a name with no place to break (a file, category or printer name)
// wraps inside itself, so however long it is the box keeps the measure of an
// ordinary message, well inside the smallest window. Qt's own labels would
// widen the box to the screen's limit first. Call once the box has its
// texts.
void wrapAnywhere(QMessageBox* box);
} // namespace PlainMessage
