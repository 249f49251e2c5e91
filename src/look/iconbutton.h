#pragma once

#include "look/styledbutton.h"

// A small button that shows only a symbol, in the secondary colour. The
// symbol keeps its own size and the button adds no padding; pressing shows a
// light tint behind it. A disabled one fades to 0.3.
//
// Give it a tool tip or accessible name: it has no text of its own.
class IconButton : public StyledButton {
    Q_OBJECT
public:
    explicit IconButton(const QString& symbol = QString(), int iconSize = 16, QWidget* parent = nullptr);

    int iconSize() const { return m_iconSize; }
    void setIconSize(int pixels);

    Appearance appearance() const override;

protected:
    int symbolSize() const override { return m_iconSize; }

private:
    int m_iconSize;
};
