#pragma once

#include "look/printtimeline.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QuietButton;

// The expected finish time of every copy of one plate of a timeline, eight
// copies a page with a pager beneath when there are more. The rows are
// rebuilt every 30 seconds while shown, each time counting from that moment,
// so "今天" turns into "明天" and back as the day moves on. A key without a run
// in the timeline shows nothing and takes no room.
//
// The clock's "now" and time zone can be replaced (tests pin them); the
// locale is the widget's own.
class FinishMarker : public QWidget {
    Q_OBJECT
public:
    static constexpr int copiesPerPage = 8;
    static constexpr int refreshMilliseconds = 30 * 1000;

    FinishMarker(const PrintTimeline& timeline, const QString& key, QWidget* parent = nullptr);

    const PrintTimeline& timeline() const { return m_timeline; }
    QString key() const { return m_key; }
    void setTimeline(const PrintTimeline& timeline);
    void setKey(const QString& key);

    // The group the operator chose; the shown group is never past the last.
    qint64 page() const { return m_page; }
    qint64 shownGroup() const;

    void setNowSource(std::function<QDateTime()> now);
    void setTimeZone(const QTimeZone& zone);

public slots:
    // Takes the current time as the clock's start and rebuilds the rows.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        QWidget* widget;
        QLabel* text;
    };

    void rebuild();
    void showGroup(qint64 group);
    Row makeRow();

    PrintTimeline m_timeline;
    QString m_key;
    qint64 m_page = 0;
    std::function<QDateTime()> m_now;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QDateTime m_refreshTime;
    QTimer m_timer;
    bool m_hiddenForMissingRun = false;

    QWidget* m_rows = nullptr;
    QList<Row> m_rowPool;
    QWidget* m_pager = nullptr;
    QuietButton* m_previous = nullptr;
    QLabel* m_position = nullptr;
    QuietButton* m_next = nullptr;
};
