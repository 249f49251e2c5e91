#pragma once

#include <QString>
#include <QStringList>
#include <QTest>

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

// Every control shown in `top` (buttons, drop-downs, fields, steppers and
// labels) that reaches past a side of a widget it sits in, or a wrapped label
// shorter than its lines; one line each, "Class objectName: text". A scroll
// area hides what it scrolls to: vertically always, sideways only where it is
// a strip that scrolls sideways alone.
QStringList clipped(const QWidget* top);

} // namespace LongNames

// Fails the test with the list of what `widget` clips.
#define VERIFY_NOTHING_CLIPPED(widget)                                                                       \
    do {                                                                                                     \
        const QStringList clippedControls = LongNames::clipped(widget);                                      \
        QVERIFY2(clippedControls.isEmpty(), qPrintable(clippedControls.join(QLatin1Char('\n'))));            \
    } while (false)
