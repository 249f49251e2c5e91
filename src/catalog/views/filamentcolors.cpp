#include "catalog/views/filamentcolors.h"

#include "catalog/filamenttint.h"
#include "catalog/views/adaptivegridlayout.h"
#include "look/fonts.h"
#include "look/palette.h"
#include "look/shapes.h"

#include <QPainter>

namespace {
constexpr int tileWidth = 15;
constexpr int tileHeight = 13;
constexpr int gap = 5;
} // namespace

FilamentColors::FilamentColors(const std::vector<QString>& ids, const FilamentPalette& palette,
                               QWidget* parent)
    : QWidget(parent) {
    for (const QString& id : ids)
        if (const std::optional<FilamentSwatch> swatch = palette.swatch(id))
            m_swatches.push_back(*swatch);
    auto* grid = new AdaptiveGridLayout(92, 0, 5, this);
    for (const FilamentSwatch& swatch : m_swatches)
        grid->addWidget(new FilamentChip(swatch, palette.title(swatch), this));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    if (m_swatches.empty())
        setVisible(false);
}

FilamentChip::FilamentChip(const FilamentSwatch& swatch, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_colour(tint(swatch))
    , m_title(title) {
    setFont(Fonts::system(12));
    setToolTip(title);
    setAccessibleName(title);
}

QSize FilamentChip::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(tileWidth + gap + metrics.horizontalAdvance(m_title) + 1,
                 std::max(tileHeight, metrics.height()));
}

void FilamentChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0.5, (height() - tileHeight) / 2.0 + 0.5, tileWidth - 1, tileHeight - 1);
    painter.setBrush(m_colour);
    painter.setPen(QPen(QColor(0, 0, 0, 46), 1));
    painter.drawPath(Shapes::continuousRect(tile, 3));
    painter.setPen(Palette::ink());
    const QRect text(tileWidth + gap, 0, width() - tileWidth - gap, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(font()).elidedText(m_title, Qt::ElideRight, text.width()));
}

#include "moc_filamentcolors.cpp"
