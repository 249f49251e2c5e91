#pragma once

#include <QList>
#include <QPaintDevice>
#include <QPointF>
#include <QSize>
#include <QString>

#include <memory>

class QPaintEngine;

// A device that keeps the text painted on it and nothing else: what a
// delegate or a widget that paints its own text shows, as the operator
// reads it, after eliding and laying out.
class PaintedText : public QPaintDevice {
public:
    // One line of text: its pieces (one per script and font) joined again.
    struct Line {
        QPointF start; // where its baseline begins
        QString text;
    };

    explicit PaintedText(const QSize& size);
    ~PaintedText() override;

    // The lines painted, top to bottom: text drawn on one baseline makes one
    // line, read from left to right.
    QList<Line> lines() const;

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};
