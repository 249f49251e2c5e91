#include "look/card.h"

#include "look/palette.h"
#include "look/shapes.h"

#include <QChildEvent>
#include <QPainter>
#include <QRegion>
#include <QVBoxLayout>

// The border lives in a child widget of its own so that it is painted after,
// and therefore over, every other child of the card.
class CardBorder : public QWidget {
public:
    explicit CardBorder(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::line(), 1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Half a pixel in, so the whole stroke lies inside the card's shape.
        const QRectF inner = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawPath(Shapes::continuousRect(inner, Card::radius - 0.5));
    }
};

Card::Card(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    // Made after the member is null, since making a child reports to childEvent.
    m_border = new CardBorder(this);
}

Card::Card(QWidget* content, QWidget* parent)
    : Card(parent) {
    m_content = content;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::surface());
    painter.drawPath(Shapes::continuousRect(rect(), radius));
}

void Card::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask clips the content, including children with backgrounds of
    // their own, and keeps the cut-off corners from taking clicks. A mask has
    // no partial pixels, so it is a little wider than the painted shape: the
    // edge pixels of the curve stay, and the antialiased fill and border decide
    // how much of them shows.
    const QPolygon outline = Shapes::continuousRect(rect(), radius - 1.5).toFillPolygon().toPolygon();
    setMask(QRegion(outline));
    m_border->setGeometry(rect());
    keepBorderOnTop();
}

void Card::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->added() && m_border)
        keepBorderOnTop();
}

void Card::keepBorderOnTop() {
    if (m_border) {
        m_border->raise();
        m_border->show();
    }
}

#include "moc_card.cpp"
