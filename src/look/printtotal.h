#pragma once

#include "look/printtimeline.h"

#include <QLabel>

// One line with the total print time of a timeline, in the accent colour:
// "总打印时间  " and its duration ("待估算" while unknown).
class PrintTotal : public QLabel {
    Q_OBJECT
public:
    explicit PrintTotal(const PrintTimeline& timeline = PrintTimeline(), QWidget* parent = nullptr);

    const PrintTimeline& timeline() const { return m_timeline; }
    void setTimeline(const PrintTimeline& timeline);

private:
    PrintTimeline m_timeline;
};
