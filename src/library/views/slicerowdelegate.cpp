/*
 * Paints slice rows in an item view and turns mouse, tooltip and control requests on them into
 * signals. The row's buttons are not child widgets: partRect computes where a part lies, and
 * painting, hit testing, tooltips and the control list all go through it, so what is drawn and
 * what reacts stay together. Texts and enabled states are read from the model's roles at the time
 * of use. Two button objects, shared by the rows, supply sizes and looks and are set anew for the
 * row at hand. A press is remembered by index and part until the release, which decides whether a
 * signal goes out.
 */
#include "library/views/slicerowdelegate.h"

#include "library/slicelistmodel.h"
#include "look/elidedlabel.h"
#include "look/fonts.h"
#include "look/iconbutton.h"
#include "look/icons.h"
#include "look/palette.h"
#include "look/quietbutton.h"
#include "look/shapes.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QTextDocument>
#include <QToolTip>

namespace {

// Distances are in device-independent pixels. The text starts at sideInset + tileSide + spacing,
// so 14 + 50 + 11 = 75 from the row's left edge. A change here moves painting and hit areas alike.
constexpr int sideInset = 14;
constexpr int spacing = 11;
constexpr int tileSide = 50;
constexpr int tileInset = 4;
constexpr int arrowWidth = 20;
constexpr int arrowHeight = 24;
constexpr int actionsSide = 24;
constexpr int pinSide = 16;
constexpr int dividerInset = 15;

// Both measuring and painting take the font from here; a different font in one of them would make
// the hit area and the elision disagree with the drawn name.
QFont nameFont() {
    return Fonts::system(15, QFont::DemiBold);
}

QFont detailFont() {
    return Fonts::system(12);
}

// The name's line and the detail line under it, from the preview tile to
// `right`, centred on the row together.
std::pair<QRect, QRect> textLines(const QRect& row, int right) {
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics detailMetrics(detailFont());
    const int left = row.left() + sideInset + tileSide + spacing;
    const int width = std::max(0, right - left);
    // The two lines and the 5 between them are centred as one block. With heights 18 and 14 the
    // block is 37; in a row 70 high the name starts at 35 - 18 = 17 and the detail line at 17 + 18
    // + 5 = 40.
    const int top = row.top() + row.height() / 2 - (nameMetrics.height() + 5 + detailMetrics.height()) / 2;
    return {QRect(left, top, width, nameMetrics.height()),
            QRect(left, top + nameMetrics.height() + 5, width, detailMetrics.height())};
}

QString addText(const QModelIndex& index) {
    return index.data(SliceListModel::AddTextRole).toString();
}

// Symbols are drawn from SVG; a row paints several, so each size and colour
// is drawn once and kept.
QPixmap symbol(const QString& name, int side, const QColor& colour, qreal ratio) {
    // The key holds everything that changes the pixels. Leaving out the ratio, for example, would
    // show a symbol made for one screen density on a screen with another.
    const QString key =
        QStringLiteral("library-row/%1/%2/%3/%4").arg(name).arg(side).arg(colour.rgba()).arg(ratio);
    QPixmap cached;
    // QPixmapCache may drop entries whenever it needs room, so a miss is normal and the symbol is
    // simply drawn again. The local pixmap is returned either way, even if the insert is refused.
    if (!QPixmapCache::find(key, &cached)) {
        cached = Icons::pixmap(name, side, colour, ratio);
        QPixmapCache::insert(key, cached);
    }
    return cached;
}

// A button of the look drawn in place, as StyledButton paints itself, but
// with the row's cached symbols.
void paintButton(QPainter* painter, const QRect& area, const StyledButton::Appearance& look,
                 const QString& name, int symbolSide, const QString& text, qreal ratio) {
    painter->save();
    // setOpacity replaces the painter's value instead of multiplying it, so the save and restore
    // around this function keep a dimmed button from fading what is painted next.
    painter->setOpacity(look.opacity);
    if (look.fill.alpha() > 0)
        painter->fillPath(Shapes::continuousRect(area, look.radius), look.fill);
    const QFontMetrics metrics(look.font);
    const int textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    // Symbol and text are centred as one group. A symbol of 14 with a text of 40 makes 14 + 5 + 40
    // = 59; in an area 90 wide the symbol starts 15 from the left and the text at 15 + 14 + 5 =
    // 34. Without text the symbol alone is centred.
    const int width = symbolSide + (text.isEmpty() ? 0 : 5 + textWidth);
    int x = area.left() + (area.width() - width) / 2;
    painter->drawPixmap(x, area.top() + (area.height() - symbolSide) / 2,
                        symbol(name, symbolSide, look.label, ratio));
    if (!text.isEmpty()) {
        x += symbolSide + 5;
        painter->setFont(look.font);
        painter->setPen(look.label);
        // drawText clips to its rectangle, so the 2 extra pixels leave room for a glyph that
        // reaches past its advance.
        painter->drawText(QRect(x, area.top(), textWidth + 2, area.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter->restore();
}

} // namespace

// Both buttons have no parent and belong to the delegate through the unique_ptrs. They are not
// shown here; they are asked for size hints, symbols and appearances.
SliceRowDelegate::SliceRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_add(std::make_unique<QuietButton>())
    , m_arrow(std::make_unique<IconButton>(QString(), 12)) {
    m_arrow->setFont(Fonts::system(11, QFont::DemiBold));
}

// Destroying the unique_ptrs needs the complete button types, which are included here.
SliceRowDelegate::~SliceRowDelegate() = default;

// The height is fixed and independent of the index, so the texts are elided to fit and do not wrap
// or enlarge the row.
QSize SliceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), rowHeight);
}

// Gives the rectangle of a part in the coordinates of `row`. For a row from 0, 600 wide, with an
// add button of 90: add starts at 586 - 90 = 496, actions at 496 - 11 - 24 = 461, down at 430, up
// at 399, and a pin at 399 - 11 - 16 = 372. The texts then end at 372 - 6 = 366. Part::None yields
// an empty rectangle.
QRect SliceRowDelegate::partRect(Part part, const QRect& row, const QModelIndex& index) const {
    const int middle = row.top() + row.height() / 2;
    const QRect content = row.adjusted(sideInset, 0, -sideInset, 0);

    // Laid out from the right edge: add button, actions, down, up, pin.
    // The add button keeps one width whatever it says, so the buttons of
    // all rows stand in columns.
    if (!m_addSize.isValid()) {
        // Both labels are measured once, on the first call, and the larger width and height are
        // kept. Another label given by the model has to be measured here too, or it may not fit
        // the button.
        m_add->setText(QStringLiteral("加入待选"));
        m_add->setSymbol(QStringLiteral("cart.badge.plus"));
        const QSize wide = m_add->sizeHint();
        m_add->setText(QStringLiteral("已加入"));
        m_add->setSymbol(QStringLiteral("checkmark"));
        m_addSize = wide.expandedTo(m_add->sizeHint());
    }
    // Besides measuring, this leaves the shared add button holding this row's text and symbol,
    // whatever part was asked for. paint() relies on that when it draws the button.
    m_add->setText(addText(index));
    m_add->setSymbol(index.data(SliceListModel::AddSymbolRole).toString());
    const QSize addSize = m_addSize;
    const QRect add(content.right() + 1 - addSize.width(), middle - addSize.height() / 2, addSize.width(),
                    addSize.height());
    const QRect actions(add.left() - spacing - actionsSide, middle - actionsSide / 2, actionsSide,
                        actionsSide);
    const QRect down(actions.left() - spacing - arrowWidth, middle - arrowHeight / 2, arrowWidth,
                     arrowHeight);
    const QRect up(down.left() - spacing - arrowWidth, down.top(), arrowWidth, arrowHeight);
    const bool pinned = index.data(SliceListModel::PinnedRole).toBool();
    // An unpinned row gets an empty rectangle, which contains no point and so is never hit, but
    // whose left edge still bounds the texts. In the 600 wide example it lies at 399 - 11 = 388,
    // so the texts gain the 16 of the missing pin.
    const QRect pin = pinned ? QRect(up.left() - spacing - pinSide, middle - pinSide / 2, pinSide, pinSide)
                             : QRect(up.left() - spacing, middle, 0, 0);

    switch (part) {
    case Part::Add:
        return add;
    case Part::Actions:
        return actions;
    case Part::Down:
        return down;
    case Part::Up:
        return up;
    case Part::Pin:
        return pin;
    case Part::Detail: {
        const QRect line = textLines(row, pin.left() - 6).second;
        // Only as wide as the text actually drawn, so the blank space after a short detail line
        // belongs to no part and shows no tip.
        const int width = QFontMetrics(detailFont()).horizontalAdvance(shownDetail(row, index));
        return QRect(line.topLeft(), QSize(std::min(width, line.width()), line.height()));
    }
    case Part::Name: {
        const int left = content.left() + tileSide + spacing;
        const int right = pin.left() - 6; // the flexible space keeps at least 6 points
        const QFontMetrics metrics(nameFont());
        // A short name covers only its own width, so a double click in the blank space beside it
        // does not count as one on the name. On a row too narrow for text the width falls to 0
        // instead of going negative.
        const int width = std::min(metrics.horizontalAdvance(index.data(SliceListModel::NameRole).toString()),
                                   std::max(0, right - left));
        return QRect(left, middle - 2 - metrics.height(), width, metrics.height());
    }
    case Part::None:
        break;
    }
    return {};
}

QString SliceRowDelegate::shownDetail(const QRect& row, const QModelIndex& index) const {
    // Only the pin's rectangle may be asked for here. partRect calls this method for Part::Detail,
    // so asking for that part would recurse without end.
    const QRect line = textLines(row, partRect(Part::Pin, row, index).left() - 6).second;
    return ElidedLabel::fitted(QFontMetrics(detailFont()),
                               index.data(SliceListModel::NamedDetailRole).value<UserText::NamedText>(),
                               Qt::ElideRight, line.width());
}

// Returns the first part whose rectangle holds the position. The gaps between the buttons, the
// preview tile and the margins give Part::None.
SliceRowDelegate::Part SliceRowDelegate::partAt(const QPoint& position, const QRect& row,
                                                const QModelIndex& index) const {
    for (const Part part :
         {Part::Add, Part::Actions, Part::Down, Part::Up, Part::Pin, Part::Name, Part::Detail}) {
        if (partRect(part, row, index).contains(position))
            return part;
    }
    return Part::None;
}

namespace {
// The parts offered as controls, in reading order.
QList<SliceRowDelegate::Part> controlParts(const QModelIndex& index) {
    using Part = SliceRowDelegate::Part;
    // The order matters beyond reading: pressRowControl takes a position in this list. Without a
    // pin position 0 is Up; with one, position 0 is the pin and Up moves to 1.
    QList<Part> parts;
    if (index.data(SliceListModel::PinnedRole).toBool())
        parts.append(Part::Pin);
    parts.append({Part::Up, Part::Down, Part::Actions, Part::Add});
    return parts;
}
} // namespace

// Describes the row's painted parts as controls, with rectangles from partRect so that they match
// what is on screen. Names come from the model's accessible roles, except the pin's, which is
// fixed.
QList<RowControl> SliceRowDelegate::rowControls(const QModelIndex& index, const QRect& row) const {
    QList<RowControl> controls;
    for (const Part part : controlParts(index)) {
        RowControl control;
        control.rect = partRect(part, row, index);
        control.enabled = partEnabled(part, index);
        // A pinned row's pin shifts the buttons: the part, not the place,
        // says what a button does.
        control.action = int(part);
        switch (part) {
        case Part::Pin:
            control.kind = RowControl::Kind::Picture;
            control.name = QStringLiteral("已置顶");
            // partEnabled says false for the pin because it cannot be pressed. As a picture it is
            // still reported as enabled, so this must come after the general assignment above.
            control.enabled = true;
            break;
        case Part::Up:
            control.name = index.data(SliceListModel::MoveUpAccessibleRole).toString();
            break;
        case Part::Down:
            control.name = index.data(SliceListModel::MoveDownAccessibleRole).toString();
            break;
        case Part::Actions:
            control.kind = RowControl::Kind::MenuButton;
            control.name = index.data(SliceListModel::ActionsAccessibleRole).toString();
            break;
        case Part::Add:
            control.name = index.data(SliceListModel::AddAccessibleRole).toString();
            break;
        case Part::Name:
        case Part::Detail:
        case Part::None:
            break;
        }
        controls.append(control);
    }
    return controls;
}

// Does what a click on the control would do, without a mouse position; `anchor` is passed on as
// the place for the actions menu. The list is built afresh, so `control` is read against the row's
// present pinned state.
void SliceRowDelegate::pressRowControl(const QModelIndex& index, int control, const QPoint& anchor) {
    const QList<Part> parts = controlParts(index);
    // Out of range positions and disabled parts are ignored silently. The pin also ends here,
    // since partEnabled is false for it.
    if (control < 0 || control >= parts.size() || !partEnabled(parts[control], index))
        return;
    switch (parts[control]) {
    case Part::Up:
    case Part::Down:
        Q_EMIT moveClicked(index, parts[control] == Part::Up ? -1 : 1);
        break;
    case Part::Actions:
        Q_EMIT actionsClicked(index, anchor);
        break;
    case Part::Add:
        Q_EMIT addClicked(index);
        break;
    case Part::Name:
    case Part::Detail:
    case Part::Pin:
    case Part::None:
        break;
    }
}

// The single answer to whether a part reacts, asked by painting, by the mouse and by the control
// list. Up, down, actions and add each follow a role of the model; the detail line and the pin
// never react.
bool SliceRowDelegate::partEnabled(Part part, const QModelIndex& index) const {
    switch (part) {
    case Part::Add:
        return index.data(SliceListModel::AddEnabledRole).toBool();
    case Part::Actions:
        return index.data(SliceListModel::ActionsEnabledRole).toBool();
    case Part::Up:
        return index.data(SliceListModel::CanMoveUpRole).toBool();
    case Part::Down:
        return index.data(SliceListModel::CanMoveDownRole).toBool();
    case Part::Name:
        return true;
    case Part::Detail:
    case Part::Pin:
    case Part::None:
        break;
    }
    return false;
}

void SliceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QRect row = option.rect;
    // The ratio makes symbols sharp on dense screens; a painter without a device falls back to
    // 1.0.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int middle = row.top() + row.height() / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Preview tile.
    const QRect tile(row.left() + sideInset, middle - tileSide / 2, tileSide, tileSide);
    painter->fillPath(Shapes::continuousRect(tile, 9), Palette::canvas());
    // There are three cases: a preview is drawn into the tile, a pending one leaves the tile
    // blank, and a slice with neither gets the stack symbol.
    const QVariant preview = index.data(SliceListModel::PreviewRole);
    if (preview.isValid()) {
        const QImage image = preview.value<QImage>();
        const QRect area = tile.adjusted(tileInset, tileInset, -tileInset, -tileInset);
        // The image keeps its proportions inside the 42 by 42 area left by the insets. An image of
        // 200 by 100 is drawn 42 by 21 and starts 10.5 below the area's top.
        QSizeF drawn = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.left() + (area.width() - drawn.width()) / 2,
                            area.top() + (area.height() - drawn.height()) / 2, drawn.width(), drawn.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
    } else if (!index.data(SliceListModel::PreviewPendingRole).toBool()) {
        const int side = 22;
        painter->drawPixmap(tile.left() + (tileSide - side) / 2, tile.top() + (tileSide - side) / 2,
                            symbol(QStringLiteral("square.stack.3d.up"), side, Palette::accent(), ratio));
    }

    // Name and detail line.
    const QRect pin = partRect(Part::Pin, row, index);
    const auto [nameLine, detailLine] = textLines(row, pin.left() - 6);
    painter->setFont(nameFont());
    painter->setPen(Palette::ink());
    painter->drawText(
        nameLine, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont())
            .elidedText(index.data(SliceListModel::NameRole).toString(), Qt::ElideMiddle, nameLine.width()));
    painter->setFont(detailFont());
    painter->setPen(Palette::secondary());
    painter->drawText(detailLine, Qt::AlignLeft | Qt::AlignVCenter, shownDetail(row, index));

    if (index.data(SliceListModel::PinnedRole).toBool())
        painter->drawPixmap(pin.topLeft(),
                            symbol(QStringLiteral("pin.fill"), pinSide, Palette::accent(), ratio));

    // One press is remembered for the whole delegate, so the index has to match as well as the
    // part; otherwise the same button would look pressed in the other rows too.
    const bool pressedRow = m_pressedIndex.isValid() && m_pressedIndex == index;
    // The arrows and the add button are the look's own buttons, drawn in place.
    for (const Part part : {Part::Up, Part::Down}) {
        const QRect area = partRect(part, row, index);
        // One arrow object serves both directions in the rows painted here. Symbol, enabled and
        // down state are therefore set before appearance() is read, or the previous arrow's state
        // would show.
        m_arrow->setSymbol(part == Part::Up ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down"));
        m_arrow->setEnabled(partEnabled(part, index));
        m_arrow->setDown(pressedRow && m_pressedPart == part);
        paintButton(painter, area, m_arrow->appearance(), m_arrow->symbol(), m_arrow->iconSize(), QString(),
                    ratio);
    }

    const QRect actions = partRect(Part::Actions, row, index);
    // Keeps the reduced opacity of a disabled menu symbol away from the parts painted after it,
    // such as the divider.
    painter->save();
    painter->setOpacity(partEnabled(Part::Actions, index) ? 1.0 : 0.3);
    const int actionsIcon = 18;
    painter->drawPixmap(actions.left() + (actionsSide - actionsIcon) / 2,
                        actions.top() + (actionsSide - actionsIcon) / 2,
                        symbol(QStringLiteral("ellipsis.circle"), actionsIcon, Palette::secondary(), ratio));
    painter->restore();

    // This call has to come before the button is painted, because it also loads this row's text
    // and symbol into m_add.
    const QRect add = partRect(Part::Add, row, index);
    m_add->setProminent(index.data(SliceListModel::AddProminentRole).toBool());
    m_add->setEnabled(partEnabled(Part::Add, index));
    m_add->setDown(pressedRow && m_pressedPart == Part::Add);
    const StyledButton::Appearance addLook = m_add->appearance();
    // The symbol grows with the text: a font of 12 pixels gives qRound(14.4) = 14. This needs a
    // font set in pixels, since pixelSize() is -1 for one set in points.
    paintButton(painter, add, addLook, m_add->symbol(), qRound(addLook.font.pixelSize() * 1.2), m_add->text(),
                ratio);

    // Divider, inset from both sides.
    painter->setPen(QPen(Palette::line(), 1));
    // bottom() is the row's last pixel line, and the half pixel centres the 1 wide pen on it. In a
    // row from 0, 70 high, the line lies at 69.5 and covers 69 to 70, inside the row's own area.
    painter->drawLine(QPointF(row.left() + dividerInset, row.bottom() + 0.5),
                      QPointF(row.right() + 1 - dividerInset, row.bottom() + 0.5));
    painter->restore();
}

// Schedules an update of the row's whole rectangle; without an item view in the option it does
// nothing.
void SliceRowDelegate::repaintRow(const QStyleOptionViewItem& option) {
    // A pressed button looks pressed at once, not at the next paint.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        view->viewport()->update(option.rect);
}

// A left press on an enabled button arms it, and the release fires it only over the same part of
// the same row. Returning true tells the view that the event was handled here; false leaves it to
// the view's own handling.
bool SliceRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const Part part = partAt(mouse->position().toPoint(), option.rect, index);
        // The detail line is turned away by partEnabled, which is false for it. The name needs its
        // own test because partEnabled says true for it.
        if (part == Part::None || part == Part::Name || part == Part::Pin || !partEnabled(part, index))
            return false;
        if (part == Part::Actions) {
            // Menus open on press, like the platform's pull-down buttons.
            Q_EMIT actionsClicked(index, mouse->globalPosition().toPoint());
            return true;
        }
        // m_pressedIndex is persistent, so it follows its row if the model moves rows while the
        // button is held, and becomes invalid if the row is removed.
        m_pressedIndex = index;
        m_pressedPart = part;
        repaintRow(option);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The press is copied and cleared before any signal goes out. However the release ends, no
        // button stays pressed, and a slot that changes the model does not meet an old press.
        const QPersistentModelIndex pressed = m_pressedIndex;
        const Part pressedPart = m_pressedPart;
        m_pressedIndex = QPersistentModelIndex();
        m_pressedPart = Part::None;
        if (pressedPart != Part::None)
            repaintRow(option);
        // A release without a press is left to the view. One over another row, or after the
        // pressed row was removed, is consumed but triggers nothing.
        if (pressedPart == Part::None || pressed != index)
            return pressedPart != Part::None;
        // Dragging off the button before letting go cancels the click. The enabled state is asked
        // again because it may have changed since the press.
        if (partAt(mouse->position().toPoint(), option.rect, index) != pressedPart ||
            !partEnabled(pressedPart, index))
            return true;
        if (pressedPart == Part::Add)
            Q_EMIT addClicked(index);
        else if (pressedPart == Part::Up || pressedPart == Part::Down)
            Q_EMIT moveClicked(index, pressedPart == Part::Up ? -1 : 1);
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const Part part = partAt(mouse->position().toPoint(), option.rect, index);
        if (part == Part::Name) {
            Q_EMIT nameDoubleClicked(index);
            return true;
        }
        // A quick second click on a button is one more click, not a double click.
        return part != Part::None && part != Part::Pin && part != Part::Detail;
    }
    default:
        return false;
    }
}

bool SliceRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Other kinds of help events, and positions without a row, keep the standard behaviour.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip;
    switch (partAt(event->pos(), option.rect, index)) {
    case Part::Name:
        tip = index.data(SliceListModel::FilenameRole).toString();
        break;
    case Part::Detail:
        // The line cut short is shown whole.
        if (shownDetail(option.rect, index) != index.data(SliceListModel::DetailRole).toString())
            tip = index.data(SliceListModel::DetailRole).toString();
        break;
    case Part::Pin:
        tip = QStringLiteral("已置顶");
        break;
    case Part::Up:
        tip = QStringLiteral("上移切片");
        break;
    case Part::Down:
        tip = QStringLiteral("下移切片");
        break;
    case Part::Actions:
        tip = QStringLiteral("编辑切片");
        break;
    case Part::Add:
    case Part::None:
        break;
    }
    if (tip.isEmpty()) {
        // An empty tip also takes down one still showing from a neighbouring part. Parts without a
        // tip, such as the add button, end here.
        QToolTip::hideText();
        return true;
    }
    // File names come from outside: escaped inside a paragraph, so the tip
    // is always read as rich text and a name shows exactly as it is.
    const QRect area = partRect(partAt(event->pos(), option.rect, index), option.rect, index);
    // With the viewport and the part's rectangle given, Qt hides the tip once the pointer leaves
    // that part, so a tip does not linger over the next button.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip), view->viewport(), area);
    return true;
}

#include "moc_slicerowdelegate.cpp"
