#pragma once

#include <QLabel>

class QTextLayout;

// Plain text over as many lines as the width gives: lines break between
// words and, where one word (a file name, a code) is wider than the label,
// inside it. So however long a name in it, the label asks for the width of
// a few characters only and grows in height instead. Set not to wrap, it is
// a plain QLabel.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);
    explicit WrappingLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines of `width`; returns the height they take.
    qreal layOut(QTextLayout& layout, int width) const;
    int edges() const;
};
