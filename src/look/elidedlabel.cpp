/*
 * The widget never stores the shortened line: painting, the tooltip test and the size hint each
 * work it out afresh from the full text, the font and the available width. shownText() picks one
 * of three ways to shorten: around recorded names through fitted(), before a kept tail, or plain
 * eliding of the whole. Recorded names take precedence over a kept tail. The setters therefore
 * only store their value and ask for a repaint, and for a new layout where the minimum width
 * depends on it.
 */
#include "look/elidedlabel.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget* parent)
    : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    // Outside text may contain something that looks like markup; QLabel's default format would
    // guess and could render it as rich text.
    setTextFormat(Qt::PlainText);
}

ElidedLabel* ElidedLabel::create(const QString& text, const QFont& font, const QColor& colour,
                                 QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    label->setFont(font);
    // Starts from the label's own palette so that only the text role changes and the other roles
    // stay as they were.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    m_mode = mode;
    update();
}

void ElidedLabel::setKeptTail(int length) {
    m_keptTail = std::max(length, 0);
    // The tail is part of minimumSizeHint(), so the layout has to ask again.
    updateGeometry();
    update();
}

void ElidedLabel::setNamedText(const UserText::NamedText& text) {
    m_named = text;
    setText(text.text);
    updateGeometry();
    update();
}

const UserText::NamedText* ElidedLabel::named() const {
    // Comparing the texts is what retires the names: after a setText() with other words, the
    // stored positions would point into the wrong string.
    return !m_named.names.isEmpty() && m_named.text == text() ? &m_named : nullptr;
}

QString ElidedLabel::fitted(const QFontMetrics& metrics, const UserText::NamedText& text,
                            Qt::TextElideMode mode, int width) {
    const QString& whole = text.text;
    if (text.names.isEmpty() || metrics.horizontalAdvance(whole) <= width)
        return metrics.elidedText(whole, mode, width);
    // Cuts the line into alternating pieces, always one more word piece than names, though a piece
    // may be empty. This relies on the names being in text order without overlapping.
    QStringList words;
    QStringList names;
    qsizetype at = 0;
    for (const auto& [start, length] : text.names) {
        words.append(whole.mid(at, start - at));
        names.append(whole.mid(start, length));
        at = start + length;
    }
    words.append(whole.mid(at));

    int room = width;
    for (const QString& word : std::as_const(words))
        room -= metrics.horizontalAdvance(word);
    std::vector<int> natural;
    for (const QString& name : std::as_const(names))
        natural.push_back(metrics.horizontalAdvance(name));
    // Visiting names from narrowest to widest lets what a short name leaves unused pass on to the
    // longer ones. With 100 pixels for names 20, 70 and 60 wide, the first gets 20, then the 60
    // gets 80 / 2 = 40, and the 70 gets the last 40.
    std::vector<size_t> narrowFirst(names.size());
    std::iota(narrowFirst.begin(), narrowFirst.end(), size_t(0));
    std::stable_sort(narrowFirst.begin(), narrowFirst.end(),
                     [&](size_t a, size_t b) { return natural[a] < natural[b]; });
    std::vector<int> budget(names.size(), 0);
    // When the words alone overfill the width, every name gets nothing and shows as an ellipsis.
    int left = std::max(room, 0);
    int sharing = int(names.size());
    for (const size_t name : narrowFirst) {
        budget[name] = std::min(natural[name], left / sharing);
        left -= budget[name];
        --sharing;
    }

    const auto compose = [&] {
        QString out = words.first();
        for (qsizetype i = 0; i < names.size(); ++i) {
            const size_t name = size_t(i);
            // Measured whole, a name's width is rounded; eliding measures
            // it more finely and might cut one that was given its width.
            const QString shortened =
                budget[name] >= natural[name] ? names[i] : metrics.elidedText(names[i], mode, budget[name]);
            out += (shortened.isEmpty() ? QString(QChar(0x2026)) : shortened) + words[i + 1];
        }
        return out;
    };
    // The parts measured one by one may come out a pixel or two narrower
    // than the line they make together; the widest name gives that back.
    QString out = compose();
    // Each pass narrows the currently widest budget by the excess and measures again. It ends once
    // the line fits or all budgets are zero, so the result can still be wider than asked when the
    // words don't fit.
    for (int over = metrics.horizontalAdvance(out) - width; over > 0;
         over = metrics.horizontalAdvance(out) - width) {
        const auto widest = std::max_element(budget.begin(), budget.end());
        if (*widest == 0)
            break;
        *widest = std::max(*widest - over, 0);
        out = compose();
    }
    return out;
}

QRect ElidedLabel::textArea() const {
    const int edge = margin();
    return contentsRect().adjusted(edge, edge, -edge, -edge);
}

QString ElidedLabel::shownText() const {
    if (wordWrap())
        return text();
    const QFontMetrics metrics = fontMetrics();
    const int width = textArea().width();
    const QString& whole = text();
    if (const UserText::NamedText* names = named())
        return fitted(metrics, *names, m_mode, width);
    const int kept = std::min<int>(m_keptTail, whole.size());
    if (kept == 0 || metrics.horizontalAdvance(whole) <= width)
        return metrics.elidedText(whole, m_mode, width);
    const QString tail = whole.right(kept);
    // The head gets what the tail leaves: 70 of 100 pixels beside a 30 pixel tail. A tail wider
    // than the label leaves it zero, and the tail is still returned whole.
    const QString head = metrics.elidedText(whole.left(whole.size() - kept), m_mode,
                                            std::max(width - metrics.horizontalAdvance(tail), 0));
    return (head.isEmpty() ? QString(QChar(0x2026)) : head) + tail;
}

bool ElidedLabel::isElided() const {
    return shownText() != text();
}

// Lowers QLabel's hint but never raises it, so a short text asks for no more than it needs.
QSize ElidedLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    if (wordWrap() || text().isEmpty())
        return size;
    const QFontMetrics metrics = fontMetrics();
    const int edges = 2 * margin() + contentsMargins().left() + contentsMargins().right();
    if (const UserText::NamedText* names = named()) {
        // Fitting to width 0 squeezes every name to its least, leaving the width of the words plus
        // what remains of the names.
        size.setWidth(
            std::min(size.width(), metrics.horizontalAdvance(fitted(metrics, *names, m_mode, 0)) + edges));
        return size;
    }
    const int least = metrics.horizontalAdvance(text().left(1)) + metrics.horizontalAdvance(QChar(0x2026)) +
                      metrics.horizontalAdvance(text().right(std::min<int>(m_keptTail, text().size()))) +
                      edges;
    size.setWidth(std::min(size.width(), least));
    return size;
}

bool ElidedLabel::event(QEvent* event) {
    // The tooltip follows the width: a name shown whole needs none.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Handled in both cases, so the event doesn't travel on to a parent that might show its
        // own tooltip.
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (wordWrap() || text().isEmpty() || !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // QLabel's painting is bypassed here, so the frame has to be drawn explicitly.
    drawFrame(&painter);
    const QRect area = textArea();
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

#include "moc_elidedlabel.cpp"
