#pragma once

#include <QColor>
#include <QDialog>
#include <QWidget>

#include <functional>

class QFont;
class QLabel;

// Small widgets the pages share.

// A label for text that may come from outside: plain text in the given
// font and colour.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
QLabel* makeLabel(const QFont& font, const QColor& colour, QWidget* parent);

// As makeLabel, for text that wraps onto as many lines as it needs (details
// and notes the operator wrote); `selectable` lets the mouse select it.
QLabel* makeWrappedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                         bool selectable = false);

// As makeLabel, for outside text over as many lines as the width gives: a
// word wider than the label (a long name, a stock key) breaks inside, so
// the label never widens its page (look/wrappinglabel.h).
QLabel* makeWrappingLabel(const QString& text, const QFont& font, const QColor& colour,
                          QWidget* parent = nullptr);

// As makeLabel, held at the height of one line of its font, so rows of such
// labels keep their measure whatever the text.
QLabel* makeLineLabel(const QString& text, const QFont& font, const QColor& colour,
                      QWidget* parent = nullptr);

// The height of one laid-out line of the font, fallback glyphs included, so
// a Chinese name is measured with the face that draws it.
int lineHeight(const QFont& font);

// A one-pixel line in the separator colour, as wide as its layout makes it.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A plain area filled with a colour in the look's rounded shape (a box or
// card drawn behind its children).
class RoundedFill : public QWidget {
public:
    RoundedFill(qreal radius, const QColor& colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_colour;
};

// A sheet that stays open while it saves: while `busy` answers true, Escape
// and the close button do nothing.
class BusySheet : public QDialog {
    Q_OBJECT
public:
    explicit BusySheet(QWidget* parent = nullptr);

    void setBusyCheck(std::function<bool()> busy) { m_busy = std::move(busy); }
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool busy() const { return m_busy && m_busy(); }

    std::function<bool()> m_busy;
};
