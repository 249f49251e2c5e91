/*
 * Shows a long row or column of equally long widgets and makes each one only when scrolling brings
 * it near the viewport. The content gets its full length from the count alone, so the scroll range
 * is right before any item exists; the factory is then asked for the indices around the current
 * offset. Built widgets stay in a map ordered by index until a new count discards them all. After
 * a change of count or size, arranging has to come before building, because it sets the extent
 * being scrolled.
 */
#include "printlog/views/lazystrip.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace {
// The widgets of `root`, itself included, that Tab stops at, in the order
// they were made.
QList<QWidget*> tabStops(QWidget* root) {
    QList<QWidget*> stops;
    // A bit test, so strong and wheel focus count as well, since both include Tab; click focus
    // alone does not.
    if (root->focusPolicy() & Qt::TabFocus)
        stops.append(root);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->focusPolicy() & Qt::TabFocus)
            stops.append(child);
    }
    return stops;
}
} // namespace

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
    // arrange() sets the content's size itself; a resizable area would overrule it.
    setWidgetResizable(false);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    // setWidget turns background filling on for the widget it takes, so this has to come after
    // that call.
    m_content->setAutoFillBackground(false);
    if (orientation == Qt::Horizontal) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    QScrollBar* bar = orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    // A quarter of the distance between items, held between 1 and 40 pixels: 100 + 12 gives 28,
    // while 300 + 20 would give 80 and is cut to 40.
    bar->setSingleStep(std::clamp((extent + spacing) / 4, 1, 40));
    connect(bar, &QScrollBar::valueChanged, this, &LazyStrip::buildVisible);
    // A new count or size can bring items into view without moving the bar's value, so the range
    // is watched too.
    connect(bar, &QScrollBar::rangeChanged, this, &LazyStrip::buildVisible);
    arrange();
}

void LazyStrip::setCount(int count) {
    // A refresh rebuilds every widget; keyboard focus inside one comes back
    // to the same place of the widget now at that index.
    int focusedItem = -1;
    qsizetype focusedStop = -1;
    QWidget* focus = QApplication::focusWidget();
    for (auto& [index, widget] : m_built) {
        if (focus && (widget == focus || widget->isAncestorOf(focus))) {
            focusedItem = index;
            focusedStop = tabStops(widget).indexOf(focus);
            // The strip takes the focus before the item is deleted, so the deletion does not
            // decide where it goes. It also stays here if no matching place is found afterwards.
            setFocus(Qt::OtherFocusReason);
        }
    }
    for (auto& [index, widget] : m_built)
        delete widget;
    // Emptied before arrange(), which would otherwise set the geometry of deleted widgets.
    m_built.clear();
    m_count = std::max(0, count);
    arrange();
    buildVisible();
    if (focusedItem >= 0 && m_count > 0) {
        // If focus was in item 7 and only five remain, item 4 is scrolled into view and built, and
        // focus goes to the same Tab stop within it.
        showItem(std::min(focusedItem, m_count - 1));
        if (QWidget* item = builtItem(std::min(focusedItem, m_count - 1))) {
            const QList<QWidget*> stops = tabStops(item);
            if (focusedStop >= 0 && focusedStop < stops.size())
                stops[focusedStop]->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Null for an item not scrolled near so far, and for one the factory declined to make.
QWidget* LazyStrip::builtItem(int index) const {
    const auto found = m_built.find(index);
    return found == m_built.end() ? nullptr : found->second;
}

void LazyStrip::showItem(int index) {
    if (index < 0 || index >= m_count)
        return;
    const QRect place = placeOf(index);
    ensureVisible(place.center().x(), place.center().y(), place.width() / 2, place.height() / 2);
    // The bar may not have moved, so no signal can be relied on to build the item.
    buildVisible();
}

void LazyStrip::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Without a fixed cross size the items follow the viewport, so those already built are placed
    // again before new ones are added.
    arrange();
    buildVisible();
}

// With an extent of 100 and a spacing of 10, item 3 starts at 330. A cross size of zero or less
// means the viewport's own.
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
    // No gap follows the last item: three of 100 with a spacing of 10 make 320.
    const int length = m_count > 0 ? m_count * m_extent + (m_count - 1) * m_spacing : 0;
    const QSize view = viewport()->size();
    if (m_orientation == Qt::Horizontal)
        m_content->resize(length, std::max(view.height(), m_across));
    else
        m_content->resize(std::max(view.width(), m_across), length);
    for (auto& [index, widget] : m_built)
        widget->setGeometry(placeOf(index));
}

// Extent plus spacing must be above zero, as the offset is divided by it. With a step of 110, an
// offset of 330 and 400 visible pixels, items 2 to 7 are built, as far as the count allows.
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
        // A declined item is not remembered, so the factory is asked again the next time this
        // range is built.
        if (!widget)
            continue;
        widget->setParent(m_content);
        widget->setGeometry(placeOf(index));
        // A child added to a parent that is already visible stays hidden until it is shown.
        widget->show();
        // Entered before chain(), which looks the item up in the map to find its neighbour.
        m_built.emplace(index, widget);
        chain(index);
    }
}

void LazyStrip::chain(int index) {
    // A widget made while scrolling joins the end of the window's Tab
    // order; it goes in after the nearest built one before it (or the strip
    // itself), so Tab walks the strip in order.
    QWidget* before = this;
    auto found = m_built.find(index);
    // The map is ordered by index, so the entry before is the nearest lower item, whenever it was
    // made. The lowest built item goes right after the strip and so ahead of later ones.
    if (found != m_built.begin()) {
        const QList<QWidget*> stops = tabStops(std::prev(found)->second);
        if (!stops.isEmpty())
            before = stops.constLast();
    }
    for (QWidget* stop : tabStops(found->second)) {
        // setTabOrder puts the stop directly behind `before`; moving `before` along keeps several
        // stops of one item in their own order.
        setTabOrder(before, stop);
        before = stop;
    }
}

#include "moc_lazystrip.cpp"
