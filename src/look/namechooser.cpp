/*
 * Cuts a combo box's text to the room the style leaves for it. textField() supplies that width to
 * painting, to shownText() and to the tooltip test, so the three agree on when a name is cut. The
 * open list is a separate view with its own elide mode, which has to be set together with m_mode.
 */
#include "look/namechooser.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStylePainter>
#include <QToolTip>

NameChooser::NameChooser(QWidget* parent, int characters)
    : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(characters);
    view()->setTextElideMode(Qt::ElideRight);
}

void NameChooser::setElideMode(Qt::TextElideMode mode) {
    m_mode = mode;
    view()->setTextElideMode(mode);
    update();
}

QString NameChooser::shownText() const {
    return fontMetrics().elidedText(currentText(), m_mode, textField().width());
}

// With an average character 7 wide, 48 characters make 336: a window 300 wide lowers that to 300,
// but a box 400 wide still gets 400, so the list is never held narrower than the box.
int NameChooser::popupWidthLimit() const {
    const int roomy = fontMetrics().averageCharWidth() * 48;
    return std::max(width(), std::min(roomy, window()->width()));
}

void NameChooser::showPopup() {
    // Fills in only missing tooltips, so one set by the caller stays.
    for (int row = 0; row < count(); ++row) {
        if (!itemData(row, Qt::ToolTipRole).isValid())
            setItemData(row, itemText(row), Qt::ToolTipRole);
    }
    // The list is a window of its own, sized by QComboBox to its longest item;
    // its maximum width holds it to the limit.
    view()->window()->setMaximumWidth(popupWidthLimit());
    QComboBox::showPopup();
}

QRect NameChooser::textField() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The icon shares the edit field with the text. A field 100 wide with an icon 16 wide keeps
    // 80, and 78 after the margins.
    if (!option.currentIcon.isNull())
        field.setLeft(field.left() + option.iconSize.width() + 4);
    return field.adjusted(1, 0, -1, 0);
}

bool NameChooser::event(QEvent* event) {
    // A tooltip set on the box itself takes precedence and is left to QComboBox.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = currentText();
        if (fontMetrics().horizontalAdvance(text) > textField().width())
            QToolTip::showText(help->globalPos(), text, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QComboBox::event(event);
}

void NameChooser::paintEvent(QPaintEvent* event) {
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    // Elided after the placeholder is put in, so a long placeholder is cut too.
    option.currentText = fontMetrics().elidedText(option.currentText, m_mode, textField().width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

#include "moc_namechooser.cpp"
