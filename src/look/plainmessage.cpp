#include "look/plainmessage.h"

#include <QLabel>
#include <QMessageBox>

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
