#pragma once

#include "data/usertext.h"

#include <QLabel>

// One line of outside text (a product, plan, slice, printer, file or account
// name) that never widens its page: it asks for no more than a character or
// two, paints what fits with an ellipsis, and while anything is hidden shows
// the whole text as its tooltip. text() and the accessible name stay whole.
// A label set to wrap paints as a plain QLabel.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    // One in the given font and text colour.
    static ElidedLabel* create(const QString& text, const QFont& font, const QColor& colour,
                               QWidget* parent = nullptr);

    Qt::TextElideMode elideMode() const { return m_mode; }
    void setElideMode(Qt::TextElideMode mode);

    // The last `length` characters (a plate number, a count: what tells one
    // row from the next) always show whole; only the text before them gives
    // way.
    int keptTail() const { return m_keptTail; }
    void setKeptTail(int length);

    // A sentence of the program's words around outside names: where the
    // line is too short, only the names give way, each keeping its share of
    // the room, and the words between them always show. A later setText()
    // drops the names.
    void setNamedText(const UserText::NamedText& text);

    // `text` as it fits `width` in `metrics`: its names shortened as `mode`
    // says and its words whole (a name narrower than its share keeps its
    // width and leaves the rest to the others). Without names, all of it
    // gives way.
    static QString fitted(const QFontMetrics& metrics, const UserText::NamedText& text,
                          Qt::TextElideMode mode, int width);

    // The text as painted at the current width.
    QString shownText() const;
    bool isElided() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textArea() const;
    // The names of setNamedText() while the text is still theirs.
    const UserText::NamedText* named() const;

    Qt::TextElideMode m_mode = Qt::ElideRight;
    int m_keptTail = 0;
    UserText::NamedText m_named;
};
