#pragma once

#include <QLocale>
#include <QString>
#include <QWidget>

#include <optional>

class PrintTimeline;
class QLabel;
class QueueHost;

// The dark band over the print queue: the page's title, the printer of a
// plan's batch when the queue holds one, and the queue's plate count, total
// time and filament weight. It follows the queue at once and holds nothing
// of its own.
class QueueBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int bannerHeight = 134;

    explicit QueueBanner(QueueHost& host, QWidget* parent = nullptr);

    QString subtitle() const;
    // That the totals leave out the plates that cannot be read; empty
    // while everything is read.
    QString totalsNote() const;
    QString plateCount() const;
    QString duration() const;
    QString weight() const;

    static QString subtitleText(const std::optional<QString>& printer);
    // "0 分钟" for an empty queue, else the timeline's own text.
    static QString durationText(bool empty, const PrintTimeline& timing);
    // At most one decimal, none when the rounded value is whole, with the
    // locale's separators, then " g".
    static QString weightText(double grams, const QLocale& locale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QueueHost& m_host;
    QLabel* m_subtitle = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_plates = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_weight = nullptr;
};
