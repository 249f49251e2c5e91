#pragma once

#include <QString>
#include <QStringList>
#include <QTest>

class QFileDialog;
class QMessageBox;
class QWidget;

// For the tests that fill a page with very long names at the smallest window
// the workbench allows, and check that nothing is pushed out of sight.
namespace LongNames {

// The smallest window, and the room a page gets in it below the title and
// navigation bars.
inline constexpr int windowWidth = 900;
inline constexpr int windowHeight = 660;
inline constexpr int pageHeight = 560;

// A name of `length` characters that starts with `start`: Chinese with runs of
// Latin letters and digits, as operators name their things.
QString name(const QString& start, int length = 200);
// A name of `length` Latin letters and digits without a single place where a
// line may break, as slicers and exporters name their files.
QString latin(const QString& start, int length = 200);

// Types `name` into the open save panel and presses Return there, as the
// operator does. The alert the panel then shows over itself, if any, once it
// is on screen; nullptr when none came, or the save button was greyed out.
QMessageBox* saveUnder(QFileDialog* panel, const QString& name);

// Fills a `_data` table of one column, "name", with two rows that start
// with `start`: "Latin" of `latinLength` characters and "Chinese with Latin
// runs" of `chineseLength`.
void nameRows(const QString& start, int latinLength, int chineseLength);

// Every control shown in `top` (buttons, drop-downs, fields, steppers and
// labels) that reaches past a side of a widget it sits in, or a wrapped label
// shorter than its lines; one line each, "Class objectName: text". A scroll
// area hides what it scrolls to: vertically always, sideways only where it is
// a strip that scrolls sideways alone.
QStringList clipped(const QWidget* top);

// Every scroll area shown in `top` whose content is wider than its viewport
// or is scrolled sideways; a strip that scrolls sideways alone is left out.
QStringList sideways(const QWidget* top);

// Tabs once round every control of `top`'s window that takes focus, starting
// with the first in `top`. After each step, lists the focused control of
// `top` that is not wholly in sight across the viewports around it, and what
// `sideways` finds; also a control that keeps the Tab key.
QStringList outOfReachByTab(QWidget* top);

} // namespace LongNames

// Fails the test with the list of what `widget` clips.
#define VERIFY_NOTHING_CLIPPED(widget)                                                                       \
    do {                                                                                                     \
        const QStringList clippedControls = LongNames::clipped(widget);                                      \
        QVERIFY2(clippedControls.isEmpty(), qPrintable(clippedControls.join(QLatin1Char('\n'))));            \
    } while (false)

// Fails the test when `widget` clips a control, shows content wider than a
// viewport, or loses a control from sight as Tab goes round it.
#define VERIFY_ALL_IN_REACH(widget)                                                                          \
    do {                                                                                                     \
        VERIFY_NOTHING_CLIPPED(widget);                                                                      \
        const QStringList sidewaysAreas = LongNames::sideways(widget);                                       \
        QVERIFY2(sidewaysAreas.isEmpty(), qPrintable(sidewaysAreas.join(QLatin1Char('\n'))));                \
        const QStringList unreached = LongNames::outOfReachByTab(widget);                                    \
        QVERIFY2(unreached.isEmpty(), qPrintable(unreached.join(QLatin1Char('\n'))));                        \
    } while (false)
