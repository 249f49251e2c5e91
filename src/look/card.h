#pragma once

#include <QWidget>

class CardBorder;

// The panel of the shared look: a white rounded rectangle (radius 15) behind
// its content, the content clipped to the same shape, and a one-pixel border
// drawn over the content that lets every click and hover through. The card
// adds no padding; the content brings its own.
//
// Either wrap an existing widget (`Card(content)`) or give the card a layout
// of its own like any container.
class Card : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal radius = 15;

    explicit Card(QWidget* parent = nullptr);
    explicit Card(QWidget* content, QWidget* parent);

    // The wrapped widget, or null when the card holds its own layout.
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void keepBorderOnTop();

    QWidget* m_content = nullptr;
    CardBorder* m_border = nullptr;
};
