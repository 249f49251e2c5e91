/*
 * Records text drawn through a QPainter and drops the rest. The private engine collects one piece
 * per text item, in device coordinates, and lines() sorts and joins a copy of the pieces each time
 * it is asked. Nothing here clears the pieces, so they pile up across painters and a fresh reading
 * needs a fresh device.
 */
#include "support/paintedtext.h"

#include <QPaintEngine>
#include <QTextItem>

#include <algorithm>
#include <cmath>

class PaintedText::Engine : public QPaintEngine {
public:
    // With every feature claimed, QPainter passes its calls on instead of emulating some of them
    // by other drawing, so text arrives as text items.
    Engine()
        : QPaintEngine(QPaintEngine::AllFeatures) {}

    struct Piece {
        QPointF at;
        QString text;
    };
    QList<Piece> pieces;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        // The painter's translation (a row's place in its list) is not in
        // the point; this device records where it meets the device.
        pieces.append({painter()->transform().map(at), item.text()});
    }
    Type type() const override { return QPaintEngine::User; }
};

PaintedText::PaintedText(const QSize& size)
    : m_size(size)
    , m_engine(std::make_unique<Engine>()) {}

PaintedText::~PaintedText() = default;

QPaintEngine* PaintedText::paintEngine() const {
    return m_engine.get();
}

int PaintedText::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        // At 96 dots an inch, 960 pixels make 254 mm, in step with the DPI answers below.
        return qRound(m_size.width() * 25.4 / 96);
    case PdmHeightMM:
        return qRound(m_size.height() * 25.4 / 96);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
}

QList<PaintedText::Line> PaintedText::lines() const {
    QList<Engine::Piece> pieces = m_engine->pieces;
    // Baselines are compared as whole pixels: pieces at y 19.6 and 20.4 both count as 20, so x
    // alone orders them and they end up on one line.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Engine::Piece& a, const Engine::Piece& b) {
        return std::lround(a.at.y()) != std::lround(b.at.y()) ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QList<Line> out;
    for (const Engine::Piece& piece : std::as_const(pieces)) {
        if (!out.isEmpty() && std::lround(out.back().start.y()) == std::lround(piece.at.y()))
            out.back().text += piece.text;
        else
            out.append({piece.at, piece.text});
    }
    return out;
}
