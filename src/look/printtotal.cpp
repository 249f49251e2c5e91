/*
 * Shows a timeline's total print time as one line of plain text. The constructor and later updates
 * both go through setTimeline, so the kept copy and the text change together.
 */
#include "look/printtotal.h"

#include "look/fonts.h"
#include "look/palette.h"

PrintTotal::PrintTotal(const PrintTimeline& timeline, QWidget* parent)
    : QLabel(parent) {
    setObjectName(QStringLiteral("printTotal"));
    setTextFormat(Qt::PlainText);
    setFont(Fonts::monospacedDigits(Fonts::headline()));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Palette::accent());
    setPalette(colours);
    setTimeline(timeline);
}

void PrintTotal::setTimeline(const PrintTimeline& timeline) {
    m_timeline = timeline;
    setText(QStringLiteral("总打印时间  ") + m_timeline.duration());
}

#include "moc_printtotal.cpp"
