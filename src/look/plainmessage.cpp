#include "look/plainmessage.h"

#include "look/wrappinglabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>

namespace {

// The widest a message's text is laid out before it wraps.
constexpr int measure = 400;

// Shows `text` in a wrapping label of the kit in place of the box's own
// label `qtName`, at the same place in its grid; a second call only gives
// the label its new text.
void wrapInPlace(QMessageBox* box, const char* qtName, const QString& name, const QString& text) {
    auto* own = box->findChild<QLabel*>(QLatin1String(qtName));
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    const int index = grid && own ? grid->indexOf(own) : -1;
    if (index < 0 || text.isEmpty())
        return;
    auto* label = box->findChild<WrappingLabel*>(name);
    if (!label) {
        label = new WrappingLabel(box);
        label->setObjectName(name);
        label->setFont(own->font());
        label->setAlignment(own->alignment());
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
    }
    // The box builds its grid anew whenever its texts change, with its own
    // labels only: the wrapping one takes its place again each time.
    if (grid->indexOf(label) < 0) {
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        grid->addWidget(label, row, column, rows, columns);
    }
    label->setText(text);
    label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(text) + 1, measure));
    own->hide();
}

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
    wrapAnywhere(box);
    // A box on screen measured itself when its texts were set, before the
    // wrapping labels had theirs: it measures again.
    if (box->isVisible())
        box->setText(text);
}

void wrapAnywhere(QMessageBox* box) {
    wrapInPlace(box, "qt_msgbox_label", QStringLiteral("messageText"), box->text());
    wrapInPlace(box, "qt_msgbox_informativelabel", QStringLiteral("messageDetail"), box->informativeText());
}
} // namespace PlainMessage
