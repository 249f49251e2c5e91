#pragma once

#include "look/styledbutton.h"

// A secondary action: small semibold label, no fill, or a light accent fill
// when prominent. Dimmed while pressed and more strongly when disabled.
class QuietButton : public StyledButton {
    Q_OBJECT
public:
    explicit QuietButton(QWidget* parent = nullptr);
    explicit QuietButton(const QString& text, bool prominent = false, QWidget* parent = nullptr);

    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);

    Appearance appearance() const override;

private:
    bool m_prominent = false;
};
