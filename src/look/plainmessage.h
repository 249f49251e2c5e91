#pragma once

#include <QString>

class QMessageBox;

namespace PlainMessage {
// Gives a message box its text and informative text, both shown exactly as
// given: names, paths and service messages come from outside and are never
// read as markup. The box's own text format covers only its main text; the
// informative text has a label of its own that would render a link and open
// it in a browser.
void setTexts(QMessageBox* box, const QString& text, const QString& informative = QString());
} // namespace PlainMessage
