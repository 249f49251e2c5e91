/*
 * Provides two dialogs, an editor tied to one draft of the page and a read-only list of import
 * failures. The editor passes typed text to the page, and the page's signals bring back, through
 * refresh(), whether saving is possible and which error to show. A successful save does not close
 * the editor here: its owner watches the page's draft and closes the sheet once that draft is gone
 * or replaced.
 */
#include "library/views/librarysheets.h"

#include "library/slicelibrarymodel.h"
#include "look/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The draft's id is taken once and stays fixed, so the sheet can later tell its own draft from a
// newer one. Without a draft the id is null.
LibraryEditorSheet::LibraryEditorSheet(SliceLibraryModel& page, QWidget* parent)
    : QDialog(parent)
    , m_page(page)
    , m_draftId(page.draft() ? page.draft()->id : QUuid())
    , m_name(new QLineEdit(this))
    , m_error(new QLabel(this))
    , m_save(new QPushButton(QStringLiteral("保存"), this)) {
    setWindowTitle(page.draftTitle());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);
    // The dialog follows its layout's size hint, so it grows when an error appears or wraps and
    // shrinks when the error goes.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel(page.draftTitle(), this);
    title->setFont(Fonts::system(15, QFont::DemiBold));
    stack->addWidget(title);

    m_name->setPlaceholderText(page.draftPlaceholder());
    // Only the sheet's title and the placeholder label the field.
    m_name->setAccessibleName(page.draftPlaceholder());
    // The text is set before textChanged is connected, so filling the field does not write the
    // name back to the page.
    m_name->setText(page.draftName());
    m_name->setFixedWidth(320);
    stack->addWidget(m_name);

    // An error is shown literally, so a character such as < in a name is not taken for markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(Fonts::system(12));
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x30, 0x27));
    m_error->setPalette(red);
    m_error->setFixedWidth(320);
    stack->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    // Push buttons in a dialog are auto-default, and a focused one would take Return away from the
    // save button.
    cancel->setAutoDefault(false);
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, &m_page, &SliceLibraryModel::saveDraft);
    // Typing reaches the page only while it still holds this sheet's draft; otherwise a late
    // change would land in the name of a newer one.
    connect(m_name, &QLineEdit::textChanged, &m_page, [this](const QString& text) {
        if (m_page.draft() && m_page.draft()->id == m_draftId)
            m_page.setDraftName(text);
    });
    // The loop needs one pointer type, so a signal added here must have the same signature as the
    // others.
    for (auto signal : {&SliceLibraryModel::workingChanged, &SliceLibraryModel::draftNameChanged,
                        &SliceLibraryModel::draftErrorChanged})
        connect(&m_page, signal, this, &LibraryEditorSheet::refresh);
    refresh();
    m_name->setFocus();
}

void LibraryEditorSheet::refresh() {
    const bool own = m_page.draft() && m_page.draft()->id == m_draftId;
    // Once the page has moved on to another draft, saving is switched off and the error is left as
    // it was, since the page's error then belongs to that other draft.
    m_save->setEnabled(own && m_page.canSaveDraft());
    if (!own)
        return;
    const auto& error = m_page.draftError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

ImportDetailsSheet::ImportDetailsSheet(const QStringList& failures, QWidget* parent)
    : QDialog(parent)
    , m_details(new QLabel(this)) {
    setWindowTitle(QStringLiteral("导入详情"));
    setFixedSize(520, 340);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(13);

    auto* title = new QLabel(QStringLiteral("导入详情"), this);
    title->setFont(Fonts::system(15, QFont::DemiBold));
    stack->addWidget(title);

    m_details->setTextFormat(Qt::PlainText);
    // A blank line separates the entries, as one entry may wrap over several lines.
    m_details->setText(failures.join(QStringLiteral("\n\n")));
    m_details->setFont(Fonts::system(14));
    m_details->setWordWrap(true);
    m_details->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* scroll = new QScrollArea(this);
    // The keyboard scrolls a long list of failures here.
    scroll->setAccessibleName(title->text());
    scroll->setWidget(m_details);
    // The label takes the width of the viewport, so long lines wrap and the text grows downwards.
    scroll->setWidgetResizable(true);
    // A bar that is there from the start keeps the wrapping width the same for short and long
    // lists.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    stack->addWidget(scroll, 1);

    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setAutoDefault(false);
    row->addWidget(close);
    stack->addLayout(row);
    // Rejecting emits finished, by which the owner learns that the sheet was closed.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

#include "moc_librarysheets.cpp"
