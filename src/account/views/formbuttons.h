#pragma once

#include "look/styledbutton.h"

#include <QColor>

// The sign-in form's purple, also its tint colour.
const QColor& formPurple();

// The sign-in form's submit button: a white label on the form's purple that
// fills the card's width. It dims to 0.72 while the form cannot be sent.
class GateSubmitButton : public StyledButton {
    Q_OBJECT
public:
    explicit GateSubmitButton(QWidget* parent = nullptr);

    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    Appearance appearance() const override;

private:
    bool m_dimmed = true;
};

// A plain text button without chrome, in the form's purple.
class TextLinkButton : public StyledButton {
    Q_OBJECT
public:
    explicit TextLinkButton(const QString& text, QWidget* parent = nullptr);

    Appearance appearance() const override;
};
