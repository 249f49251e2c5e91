#pragma once

#include "look/styledbutton.h"

// The main action of a page: white label on the accent fill. A disabled one
// turns to secondary text on the light tint at full opacity.
class PrimaryButton : public StyledButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString& text = QString(), QWidget* parent = nullptr);

    Appearance appearance() const override;
};
