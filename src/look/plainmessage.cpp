#include "look/plainmessage.h"

#include "look/wrappinglabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>

namespace {
// The widest a message's text is laid out before it wraps.
constexpr int measure = 400;
} // namespace

namespace PlainMessage {
void setTexts(QMessageBox* box, const QString& text, const QString& informative) {
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informative);
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}
} // namespace PlainMessage

void PlainMessage::wrapAnywhere(QMessageBox* box) {
    auto* own = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    const int index = grid && own ? grid->indexOf(own) : -1;
    if (index < 0)
        return;
    int row = 0;
    int column = 0;
    int rows = 0;
    int columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    auto* label = new WrappingLabel(box->text(), box);
    label->setObjectName(QStringLiteral("messageText"));
    label->setAlignment(own->alignment());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(box->text()) + 1, measure));
    own->hide();
    grid->addWidget(label, row, column, rows, columns);
}
