#include "printlog/views/lazystrip.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

LazyStrip::LazyStrip(Qt::Orientation orientation, int extent, int spacing, Factory factory, int across,
                     QWidget* parent)
    : QScrollArea(parent)
    , m_orientation(orientation)
    , m_extent(extent)
    , m_spacing(spacing)
    , m_across(across)
    , m_factory(std::move(factory))
    , m_content(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    if (orientation == Qt::Horizontal) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    QScrollBar* bar = orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    bar->setSingleStep(std::clamp((extent + spacing) / 4, 1, 40));
    connect(bar, &QScrollBar::valueChanged, this, &LazyStrip::buildVisible);
    connect(bar, &QScrollBar::rangeChanged, this, &LazyStrip::buildVisible);
    arrange();
}

void LazyStrip::setCount(int count) {
    for (auto& [index, widget] : m_built)
        delete widget;
    m_built.clear();
    m_count = std::max(0, count);
    arrange();
    buildVisible();
}

QWidget* LazyStrip::builtItem(int index) const {
    const auto found = m_built.find(index);
    return found == m_built.end() ? nullptr : found->second;
}

void LazyStrip::showItem(int index) {
    if (index < 0 || index >= m_count)
        return;
    const QRect place = placeOf(index);
    ensureVisible(place.center().x(), place.center().y(), place.width() / 2, place.height() / 2);
    buildVisible();
}

void LazyStrip::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    arrange();
    buildVisible();
}

QRect LazyStrip::placeOf(int index) const {
    const int start = index * (m_extent + m_spacing);
    if (m_orientation == Qt::Horizontal) {
        const int height = m_across > 0 ? m_across : viewport()->height();
        return QRect(start, 0, m_extent, height);
    }
    const int width = m_across > 0 ? m_across : viewport()->width();
    return QRect(0, start, width, m_extent);
}

void LazyStrip::arrange() {
    const int length = m_count > 0 ? m_count * m_extent + (m_count - 1) * m_spacing : 0;
    const QSize view = viewport()->size();
    if (m_orientation == Qt::Horizontal)
        m_content->resize(length, std::max(view.height(), m_across));
    else
        m_content->resize(std::max(view.width(), m_across), length);
    for (auto& [index, widget] : m_built)
        widget->setGeometry(placeOf(index));
}

void LazyStrip::buildVisible() {
    if (m_count == 0 || !m_factory)
        return;
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int offset = horizontal ? horizontalScrollBar()->value() : verticalScrollBar()->value();
    const int visible = horizontal ? viewport()->width() : viewport()->height();
    const int step = m_extent + m_spacing;
    // One widget beyond each edge, so a small scroll shows a built one.
    const int first = std::max(0, offset / step - 1);
    const int last = std::min(m_count - 1, (offset + visible) / step + 1);
    for (int index = first; index <= last; ++index) {
        if (m_built.count(index))
            continue;
        QWidget* widget = m_factory(index, m_content);
        if (!widget)
            continue;
        widget->setParent(m_content);
        widget->setGeometry(placeOf(index));
        widget->show();
        m_built.emplace(index, widget);
    }
}
