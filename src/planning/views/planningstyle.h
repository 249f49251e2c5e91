#pragma once

#include "look/elidedlabel.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QScrollArea;
class QWidget;

// Small helpers the planning views share.
namespace PlanningStyle {

// Warnings of the planning page (conflicts, shortages, grouping errors).
QColor orange();
QColor red();

// A label for outside text (names): one line, elided, whole in the tooltip.
ElidedLabel* name(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// A plate's title, "<slice> · 盘 N": the slice's name gives way, the plate
// number that tells the rows of one slice apart stays.
ElidedLabel* plateTitle(const QString& title, int plate, const QFont& font, const QColor& colour,
                        QWidget* parent = nullptr);
void setColour(QWidget* widget, const QColor& colour);
// A symbol of the icon set as a label.
QLabel* icon(const QString& symbol, int size, const QColor& colour, QWidget* parent = nullptr);
// A one-pixel line in the hairline colour.
QWidget* divider(QWidget* parent = nullptr);

// Makes a resizable scroll area follow its content's minimum size when the
// content grows after it was set (rows built later, finish times filled in).
void followContentSize(QScrollArea* scroll);

// The alert "操作未完成" with the single button "知道了".
void showFailure(QWidget* parent, const QString& message);

} // namespace PlanningStyle
