#pragma once

#include <QString>

#include <functional>

class ElidedLabel;
class QColor;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QObject;
class QWidget;

// Small widgets the three sections of the desk share.
namespace DeskWidgets {

// A plain-text label that wraps, inside a word too when one is wider than
// the page; `pixelSize` 0 keeps the widget's font.
QLabel* text(const QString& text, int pixelSize = 0, QWidget* parent = nullptr);
// One line of outside text (a batch's file name, a slice's name), elided
// where it does not fit; the whole text is its tooltip. The last `keptTail`
// characters always show.
ElidedLabel* name(const QString& text, Qt::TextElideMode mode, int keptTail = 0, QWidget* parent = nullptr);
QLabel* heading(const QString& text, QWidget* parent = nullptr);
// As `text`, in the red of every refusal and error the desk shows.
QLabel* error(const QString& text, QWidget* parent = nullptr);
const QColor& errorRed();
QFrame* divider(QWidget* parent = nullptr);

// A text field whose text lives in the model: every change of the field's
// text is stored through `store`, typed or set by assistive technology, and
// `changed` (a model signal) brings the model's text back, which stores
// nothing new.
template <typename Model, typename Signal>
QLineEdit* field(const QString& placeholder, Model* model, const QString& (Model::*read)() const,
                 void (Model::*store)(const QString&), Signal changed, QWidget* parent);

// Removes every item of the layout and schedules its widgets for deletion:
// a click handler that rebuilds its own row keeps running on a live button.
void clear(QLayout* layout);

} // namespace DeskWidgets

#include <QLineEdit>

template <typename Model, typename Signal>
QLineEdit* DeskWidgets::field(const QString& placeholder, Model* model, const QString& (Model::*read)() const,
                              void (Model::*store)(const QString&), Signal changed, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setText((model->*read)());
    QObject::connect(edit, &QLineEdit::textChanged, model,
                     [model, store](const QString& text) { (model->*store)(text); });
    QObject::connect(model, changed, edit, [edit, model, read] {
        const QString& text = (model->*read)();
        if (edit->text() != text)
            edit->setText(text);
    });
    return edit;
}
