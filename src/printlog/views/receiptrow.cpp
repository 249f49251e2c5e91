/*
 * Lays out one export receipt as a card: file name and summary beside the buttons, a line of
 * times, then a horizontal strip of plate cards. The strip builds a plate card only when it is
 * needed, and that is when its preview is fetched through the callback given to the row. Clicks
 * leave the row as signals, so it changes nothing itself. Heights are computed from fonts and
 * spacing rather than from a built row, because the list must know them beforehand; the constants
 * in the layouts and in itemSize() and rowHeight() therefore have to change together.
 */
#include "printlog/views/receiptrow.h"

#include "look/card.h"
#include "look/fonts.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/quietbutton.h"
#include "look/shapes.h"
#include "printlog/printhistorymodel.h"
#include "printlog/views/lazystrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int itemWidth = 150;
constexpr int itemInset = 8;
constexpr int itemSpacing = 4;
constexpr int stripSpacing = 10;
// Counted both in the strip's fixed height and in rowHeight(), so that the two agree.
constexpr int stripBelow = 6;

// Names come from outside, so tooltips show them as literal text. The
// markup that keeps them literal is for the tooltip alone: assistive
// technology, which reads a tooltip as the description, gets the text.
void setPlainHelp(QWidget* widget, const QString& text) {
    // Pre-wrap keeps runs of spaces and line breaks that HTML would otherwise collapse, while long
    // text may still wrap.
    widget->setToolTip(QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
                       QStringLiteral("</p>"));
    widget->setAccessibleDescription(text);
}

// Changes only the WindowText role, which is the one the painted labels below read in their
// paintEvent().
void setColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// One line of text shortened in the middle, so both the tag at the start of
// an export's name and its ending stay readable.
class MiddleElidedLabel : public QWidget {
public:
    MiddleElidedLabel(QString text, const QFont& font, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_text(std::move(text)) {
        setFont(font);
        setFixedHeight(lineHeight(font));
        // With the width ignored, a long name cannot force the row wider; the label takes what the
        // layout leaves and shortens its text to that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The text is only painted, so the full name is given to assistive technology here,
        // unaffected by the shortening.
        setAccessibleName(m_text);
    }

    QString text() const { return m_text; }
    // Worked out from the current width on each call, so a resize leaves no stale shortened text
    // behind.
    QString shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()); }

    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text), height()}; }
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }

private:
    QString m_text;
};

// At most two lines, wrapped anywhere when a word does not fit, the second
// ending in an ellipsis when the name goes on.
class TwoLineLabel : public QWidget {
public:
    TwoLineLabel(QString text, const QFont& font, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_text(std::move(text)) {
        setFont(font);
        setFixedHeight(2 * lineHeight(font));
        setAccessibleName(m_text);
    }

    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // The constructor fixed the height at two line heights, so half of it is exactly one line.
        const int line = height() / 2;
        // The layout serves only to find where the first line breaks; the drawing itself is done
        // with drawText().
        QTextLayout layout(m_text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        if (!first.isValid()) {
            layout.endLayout();
            return;
        }
        // The width decides the break, so it must be set before the line's length is read.
        first.setLineWidth(width());
        // If the first line takes 12 characters, this is 12: characters 0 to 11 are drawn above,
        // without the space at the break, and the rest from 12 below.
        const int secondStart = first.textStart() + first.textLength();
        layout.endLayout();
        painter.drawText(QRect(0, 0, width(), line), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         m_text.left(secondStart).trimmed());
        const QString rest = m_text.mid(secondStart);
        // A name that fits on one line leaves the lower half blank, and the label keeps its height
        // so that the cards stay aligned.
        if (!rest.isEmpty())
            painter.drawText(QRect(0, line, width(), line),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             fontMetrics().elidedText(rest, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

// The plate's picture scaled to fit its box, or the placeholder.
class PreviewBox : public QWidget {
public:
    PreviewBox(QImage image, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_image(std::move(image)) {
        setFixedSize(PrintHistoryModel::previewWidth, PrintHistoryModel::previewHeight);
        // The object name tells from outside which of the two states the box paints.
        setObjectName(m_image.isNull() ? QStringLiteral("placeholder") : QStringLiteral("preview"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_image.isNull()) {
            // Keeps the proportions and centres the result, enlarging small pictures too. In a box
            // of 100 × 100, a picture of 200 × 100 becomes 100 × 50 with 25 free above and below.
            const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
            const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                                fitted);
            painter.drawImage(target, m_image);
            return;
        }
        const QFont font = Fonts::system(12);
        const QString text = QStringLiteral("暂无盘图");
        const QPixmap symbol =
            Icons::pixmap(QStringLiteral("photo"), 14, Palette::secondary(), devicePixelRatioF());
        const int gap = 5;
        const int textWidth = QFontMetrics(font).horizontalAdvance(text);
        // Symbol, gap and text are centred as one group: a text 50 wide makes 14 + 5 + 50 = 69,
        // and half of the remaining width goes to the left.
        const int total = 14 + gap + textWidth;
        const int left = (width() - total) / 2;
        painter.drawPixmap(QPoint(left, (height() - 14) / 2), symbol);
        painter.setFont(font);
        painter.setPen(Palette::secondary());
        painter.drawText(QRect(left + 14 + gap, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
    }

private:
    QImage m_image;
};

// One plate of the export on the canvas colour in a small rounded panel.
class ItemCard : public QWidget {
public:
    ItemCard(const ExportReceipt::Item& item, const QImage& image, QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(QStringLiteral("item"));
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(itemInset, itemInset, itemInset, itemInset);
        stack->setSpacing(itemSpacing);
        stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Created without a parent; the layout hands it to this card, which then owns it.
        stack->addWidget(new PreviewBox(image));
        auto* name = new TwoLineLabel(item.name, Fonts::system(14));
        name->setObjectName(QStringLiteral("itemName"));
        setPlainHelp(name, item.name);
        setColour(name, Palette::ink());
        stack->addWidget(name);
        QLabel* detail =
            makeLineLabel(PrintHistoryModel::itemDetail(item), Fonts::system(14), Palette::secondary());
        detail->setObjectName(QStringLiteral("itemDetail"));
        stack->addWidget(detail);
        stack->addStretch(1);
        // The same size the strip is given for its places, so a card fills its place exactly.
        setFixedSize(ReceiptRow::itemSize());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::canvas());
        painter.drawPath(Shapes::continuousRect(rect(), 8));
    }
};

// A horizontal bar's thickness is its height. It is measured once on a bar that is never shown,
// and the cached figure serves both the strip and rowHeight().
int scrollBarExtent() {
    static const int extent = [] {
        QScrollBar bar(Qt::Horizontal);
        return bar.sizeHint().height();
    }();
    return extent;
}

} // namespace

// The receipt is copied because the button handlers and the strip's factory read it long after the
// constructor has returned, when the caller's reference may be gone.
ReceiptRow::ReceiptRow(const ExportReceipt& receipt, Previews previews, QWidget* parent)
    : QWidget(parent)
    , m_receipt(receipt)
    , m_previews(std::move(previews)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card;
    outer->addWidget(card);

    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(13, 13, 13, 13);
    lines->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* file = new MiddleElidedLabel(receipt.filename(), Fonts::system(15, QFont::DemiBold));
    file->setObjectName(QStringLiteral("filename"));
    // The label shows only the file name; the full path is found in the tooltip and the accessible
    // description.
    setPlainHelp(file, receipt.path);
    setColour(file, Palette::ink());
    titles->addWidget(file);
    QLabel* summary =
        makeLineLabel(PrintHistoryModel::summary(receipt), Fonts::system(12), Palette::secondary());
    summary->setObjectName(QStringLiteral("summary"));
    titles->addWidget(summary);
    // The titles take all the width the buttons leave, which is the width the file name is
    // shortened to.
    top->addLayout(titles, 1);
    // Decided once, when the row is built: a receipt marked later loses the button only when its
    // row is built again.
    if (!receipt.printedAt) {
        auto* mark = new QuietButton(QStringLiteral("标记已打印"));
        mark->setObjectName(QStringLiteral("markPrinted"));
        connect(mark, &QAbstractButton::clicked, this, [this] { Q_EMIT markPrintedRequested(m_receipt.id); });
        top->addWidget(mark);
    }
    auto* open = new QuietButton(QStringLiteral("打开文件"), true);
    open->setObjectName(QStringLiteral("openFile"));
    connect(open, &QAbstractButton::clicked, this, [this] { Q_EMIT openRequested(m_receipt); });
    top->addWidget(open);
    lines->addLayout(top);

    auto* times = new QHBoxLayout;
    times->setSpacing(15);
    for (const QString& text : PrintHistoryModel::times(receipt)) {
        QLabel* label = makeLineLabel(text, Fonts::system(12), Palette::secondary());
        label->setObjectName(QStringLiteral("time"));
        times->addWidget(label);
    }
    times->addStretch(1);
    lines->addLayout(times);

    const QSize item = itemSize();
    auto* strip = new LazyStrip(
        Qt::Horizontal, item.width(), stripSpacing,
        [this](int index, QWidget* parent) -> QWidget* {
            // This item is the receipt's entry and hides the QSize of the same name outside the
            // lambda.
            const ExportReceipt::Item& item = m_receipt.items[std::size_t(index)];
            // Without preview data, or without a callback, the image stays null and PreviewBox
            // paints its placeholder.
            const QImage image = item.preview && m_previews ? m_previews(*item.preview) : QImage();
            return new ItemCard(item, image, parent);
        },
        item.height());
    strip->setObjectName(QStringLiteral("items"));
    // A stop of its own, so the keyboard can scroll to the items out of view.
    strip->setAccessibleName(QStringLiteral("导出内容"));
    // Room for the scroll bar is reserved whether or not the items need one, so a row with one
    // plate is as high as a row with many.
    strip->setFixedHeight(item.height() + stripBelow + scrollBarExtent());
    strip->setCount(int(receipt.items.size()));
    lines->addWidget(strip);

    // The list places rows at this fixed distance, so the row must not grow with its contents.
    setFixedHeight(rowHeight());
}

// Adds up the card from top to bottom: inset, preview, spacing, two name lines, spacing, one
// detail line, inset. With a line height of 18 that is the preview height plus 54 + 24 = 78.
QSize ReceiptRow::itemSize() {
    static const QSize size = [] {
        const QFont font = Fonts::system(14);
        const int height = itemInset + PrintHistoryModel::previewHeight + itemSpacing + 2 * lineHeight(font) +
                           itemSpacing + lineHeight(font) + itemInset;
        return QSize(itemWidth, height);
    }();
    return size;
}

// Mirrors the constructor's layout: margins of 13 above and below and two gaps of 8 make 42. With
// a top line of 36, times of 15 and a strip of 250, the row is 343 high.
int ReceiptRow::rowHeight() {
    static const int height = [] {
        const int title = lineHeight(Fonts::system(15, QFont::DemiBold)) + 3 + lineHeight(Fonts::system(12));
        QuietButton probe(QStringLiteral("打开文件"));
        // The top line is as high as the taller of the two titles, with their gap of 3, and a
        // button, which is measured on a probe that is never shown.
        const int top = std::max(title, probe.sizeHint().height());
        const int times = lineHeight(Fonts::system(12));
        const int strip = itemSize().height() + stripBelow + scrollBarExtent();
        return 13 + top + 8 + times + 8 + strip + 13;
    }();
    return height;
}

#include "moc_receiptrow.cpp"
