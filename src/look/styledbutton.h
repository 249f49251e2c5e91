#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

// A push button painted by the shared look instead of the platform style: a
// rounded fill behind an optional symbol and a label, with one opacity for the
// whole button. The subclasses say which colours, font, padding and opacity
// each state gets; the enabled state is the widget's own, which already
// follows every enclosing widget.
//
// The whole padded rectangle takes clicks, also where the fill is clear.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    // A symbol name of the icon set shown before the label, in the label's
    // colour; empty for none.
    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    struct Appearance {
        QFont font;
        QMargins padding;
        qreal radius = 0;
        QColor fill;  // Qt::transparent for none
        QColor label; // text and symbol
        qreal opacity = 1;
    };
    // What the button looks like in its current state.
    virtual Appearance appearance() const = 0;

protected:
    StyledButton(const QString& text, QWidget* parent);

    // The side of the symbol drawn before the label.
    virtual int symbolSize() const;

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSize contentSize() const;

    QString m_symbol;
};
