/*
 * Builds the product form and keeps it in step with its ProductEditorModel, which holds the draft
 * being edited. Edits reach the model through signals, and its changed signal comes back to
 * refresh, which compares the model with the m_shown… copies and rebuilds the picture or colour
 * chips only where they differ. Photos and colours are picked in windows that answer later, so
 * their callbacks hold the editor through a QPointer. The save button only submits to the model;
 * the sheet closes when the model emits saved.
 */
#include "catalog/views/producteditor.h"

#include "catalog/views/componentrows.h"
#include "catalog/views/filamentcolors.h"
#include "catalog/views/filamentcolorsheet.h"
#include "catalog/views/productimage.h"
#include "look/filedialogs.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/kit.h"
#include "look/palette.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// In a dialog, push buttons are auto-default, so whichever has the focus would take the Enter key.
// Turning that off leaves Enter to the one default button, save.
QPushButton* button(const QString& text, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setAutoDefault(false);
    return made;
}

// A label over its field, the field named after the label.
QVBoxLayout* labelled(const QString& label, QWidget* field, QWidget* parent) {
    // Made without a parent: the stack belongs to nobody until the caller adds it to a layout.
    auto* stack = new QVBoxLayout;
    stack->setSpacing(4);
    stack->addWidget(makeLabel(label, Fonts::system(14, QFont::Medium), Palette::ink(), parent));
    field->setAccessibleName(label);
    stack->addWidget(field);
    return stack;
}

// A multi-line field that grows with its text from two to four lines.
QPlainTextEdit* growingField(const QString& text, const QString& placeholder, QWidget* parent) {
    auto* field = new QPlainTextEdit(text, parent);
    field->setPlaceholderText(placeholder);
    field->setTabChangesFocus(true);
    auto fit = [field] {
        const int line = field->fontMetrics().lineSpacing();
        // A plain text document reports its height in lines, not pixels, hence the multiplication
        // by the line spacing below. With a spacing of 17 and a frame of 10, three lines give 3 ×
        // 17 + 10 = 61 pixels; one line is raised to two (44) and nine are cut to four (78), after
        // which the field scrolls.
        const int lines = std::clamp(int(field->document()->size().height()), 2, 4);
        const int frame = 2 * (field->frameWidth() + int(field->document()->documentMargin()));
        field->setFixedHeight(lines * line + frame);
    };
    // The signal covers later edits only, so fit also runs once by hand for the initial text. The
    // lambda holds the field by pointer, and naming the field as context ends the connection with
    // it.
    QObject::connect(field->document(), &QTextDocument::contentsChanged, field, fit);
    fit();
    return field;
}

// Returns as soon as the dialog is open. The callback runs later, and only if a file is selected;
// on cancel it is dropped unused.
void defaultChooser(QWidget* parent, std::function<void(const QString&)> chosen) {
    auto* dialog = FileDialogs::create(parent, QStringLiteral("选择产品图"));
    // Nothing keeps a pointer to the dialog, so it has to delete itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Every picture shows at once; the single types follow for narrowing.
    // The filters read by their names: the first one's patterns would fill
    // the whole line.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = FileDialogs::pictureFilters();
    dialog->setNameFilters(filters);
    // Calling first() on an empty list is not allowed.
    if (!filters.isEmpty())
        dialog->selectNameFilter(filters.first());
    // With the parent as context, the callback can no longer fire once the parent is destroyed.
    QObject::connect(dialog, &QFileDialog::fileSelected, parent,
                     [chosen = std::move(chosen)](const QString& path) { chosen(path); });
    dialog->open();
}

} // namespace

ProductEditor::ProductEditor(const Product& product, const FilamentPalette& palette,
                             ProductEditorModel::Save save, QWidget* parent)
    : BusySheet(parent)
    , m_model(new ProductEditorModel(product, palette, std::move(save), this))
    , m_chooser(defaultChooser) {
    // Passed as a function so that the model is asked at the moment of the check; a plain value
    // would stay as it was at construction.
    setBusyCheck([this] { return m_model->working(); });
    setFixedSize(610, 625);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("产品资料"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(13);
    column->addWidget(
        makeLabel(QStringLiteral("产品资料"), Fonts::system(22, QFont::DemiBold), Palette::ink(), this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    followTabFocus(scroll);
    // Has no parent at first; the scroll area takes ownership in setWidget, once the form is
    // filled.
    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(1, 1, 1, 1);
    fields->setSpacing(12);

    m_photoRow = new QHBoxLayout;
    m_photoRow->setSpacing(12);
    // The caption depends on whether there is a photo, so refreshPhoto sets it. That function also
    // puts the picture in front of these two buttons.
    m_choosePhoto = button(QString(), form);
    m_choosePhoto->setObjectName(QStringLiteral("choosePhoto"));
    m_removePhoto = button(QStringLiteral("移除图片"), form);
    m_removePhoto->setObjectName(QStringLiteral("removePhoto"));
    m_photoRow->addWidget(m_choosePhoto);
    m_photoRow->addWidget(m_removePhoto);
    m_photoRow->addStretch(1);
    fields->addLayout(m_photoRow);

    auto* name = new QLineEdit(product.name, form);
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(QStringLiteral("必填"));
    fields->addLayout(labelled(QStringLiteral("产品名称"), name, form));
    QPlainTextEdit* details = growingField(product.details, QStringLiteral("规格、编号或备注"), form);
    details->setObjectName(QStringLiteral("details"));
    fields->addLayout(labelled(QStringLiteral("产品信息"), details, form));

    auto* materialRow = new QHBoxLayout;
    materialRow->setSpacing(13);
    auto* material = new QLineEdit(product.material, form);
    material->setObjectName(QStringLiteral("material"));
    material->setPlaceholderText(QStringLiteral("材质或规格"));
    materialRow->addLayout(labelled(QStringLiteral("耗材信息"), material, form), 1);
    // The price text comes from the model, while the other fields take theirs straight from the
    // product.
    auto* price = new QLineEdit(m_model->price(), form);
    price->setObjectName(QStringLiteral("price"));
    price->setPlaceholderText(QStringLiteral("可选"));
    materialRow->addLayout(labelled(QStringLiteral("耗材成本（元/kg）"), price, form), 1);
    fields->addLayout(materialRow);

    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(
        makeLabel(QStringLiteral("耗材颜色"), Fonts::system(14, QFont::Medium), Palette::ink(), form));
    auto* chooseColours = button(QStringLiteral("选择色块…"), form);
    chooseColours->setObjectName(QStringLiteral("chooseProductColors"));
    colourRow->addWidget(chooseColours);
    colourRow->addStretch(1);
    fields->addLayout(colourRow);
    m_colourSlot = new QVBoxLayout;
    m_colourSlot->setContentsMargins(0, 0, 0, 0);
    fields->addLayout(m_colourSlot);

    auto* divider = new QFrame(form);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Palette::line().name()));
    fields->addSpacing(3);
    fields->addWidget(divider);
    fields->addSpacing(3);
    fields->addWidget(makeLabel(QStringLiteral("组装清单 · 每件成品所需数量"),
                                Fonts::system(15, QFont::DemiBold), Palette::ink(), form));
    // The rows widget gets the address of the model's own rows, not a copy, so both work on the
    // same data. That is why edited and rowsChanged are connected in opposite directions below:
    // each side has to tell the other when it has touched the rows.
    m_rows = new ComponentRows(
        ComponentAmount::codes(), &m_model->rows(), m_model->palette(),
        [this](const QUuid& id) { openColors(ProductEditorModel::ColorTarget{id}); }, form);
    fields->addWidget(m_rows);
    QPlainTextEdit* notes = growingField(product.assemblyNotes, QStringLiteral("组装顺序或其他说明"), form);
    notes->setObjectName(QStringLiteral("notes"));
    fields->addLayout(labelled(QStringLiteral("组装说明"), notes, form));
    fields->addStretch(1);
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    m_error = makeLabel(QString(), Fonts::system(14), QColor(215, 0, 21), this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = button(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // The fields were filled before these connections exist, so their initial text does not reach
    // the model as an edit.
    connect(name, &QLineEdit::textChanged, m_model, &ProductEditorModel::setName);
    // Unlike QLineEdit's, this textChanged carries no text, so the lambda reads it from the field.
    connect(details, &QPlainTextEdit::textChanged, this,
            [this, details] { m_model->setDetails(details->toPlainText()); });
    connect(material, &QLineEdit::textChanged, m_model, &ProductEditorModel::setMaterial);
    connect(price, &QLineEdit::textChanged, m_model, &ProductEditorModel::setPrice);
    connect(notes, &QPlainTextEdit::textChanged, this,
            [this, notes] { m_model->setAssemblyNotes(notes->toPlainText()); });
    connect(m_choosePhoto, &QPushButton::clicked, this, &ProductEditor::choosePhoto);
    connect(m_removePhoto, &QPushButton::clicked, m_model, &ProductEditorModel::removePhoto);
    // An empty target means the product's own colours; the rows widget passes a target with an id
    // instead.
    connect(chooseColours, &QPushButton::clicked, this,
            [this] { openColors(ProductEditorModel::ColorTarget{}); });
    connect(m_rows, &ComponentRows::edited, m_model, &ProductEditorModel::rowsEdited);
    connect(m_model, &ProductEditorModel::rowsChanged, m_rows, &ComponentRows::reload);
    connect(m_cancel, &QPushButton::clicked, this, &ProductEditor::reject);
    connect(m_save, &QPushButton::clicked, m_model, &ProductEditorModel::submit);
    connect(m_model, &ProductEditorModel::changed, this, &ProductEditor::refresh);
    // Closing waits for saved rather than the click, so the sheet is still there to show an error
    // from the model.
    connect(m_model, &ProductEditorModel::saved, this, &QDialog::accept);

    // Recorded before the first refresh, which would otherwise see a changed palette and build the
    // chips a second time.
    m_shownPalette = m_model->palette();
    refreshPhoto();
    refreshColours();
    refresh();
}

void ProductEditor::choosePhoto() {
    // The chooser may answer long after this call, and a replaced one need not tie its callback to
    // the parent, so the editor is checked again before use.
    m_chooser(this, [editor = QPointer<ProductEditor>(this)](const QString& path) {
        if (editor)
            editor->m_model->choosePhoto(path);
    });
}

// Keeps at most one colour sheet open. Asking again for the same target leaves the open sheet and
// its selection alone; another target rejects it first.
void ProductEditor::openColors(const ProductEditorModel::ColorTarget& target) {
    if (m_colorSheet) {
        if (m_colorTarget == target)
            return;
        // done() emits finished at once, and the handler below then clears m_colorSheet and
        // m_colorTarget. It must therefore come before the new target is stored, or that would be
        // wiped.
        m_colorSheet->done(QDialog::Rejected);
    }
    m_colorTarget = target;
    auto* sheet = new FilamentColorSheet(
        m_model->palette(), m_model->colorSelection(target),
        [editor = QPointer<ProductEditor>(this), target](const FilamentPalette& palette,
                                                         const QStringList& ids) {
            if (editor)
                editor->m_model->applyColors(target, palette, ids);
            // The colours go into the model's draft right here, so there is nothing to wait for
            // and the future is already finished.
            return QtFuture::makeReadyFuture();
        },
        this);
    sheet->setObjectName(QStringLiteral("colorSheet"));
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the sheet still on record may clear the record; an older one finishing late must
        // not erase its successor's.
        if (m_colorSheet == sheet) {
            m_colorSheet = nullptr;
            m_colorTarget.reset();
        }
        // The sheet is still emitting its own signal here, so deletion waits for the event loop.
        sheet->deleteLater();
    });
    m_colorSheet = sheet;
    sheet->open();
}

void ProductEditor::refresh() {
    const bool working = m_model->working();
    m_cancel->setEnabled(!working);
    m_save->setEnabled(!working);
    // The photo is part of what is being saved.
    m_choosePhoto->setEnabled(!working);
    m_removePhoto->setEnabled(!working);
    m_save->setText(working ? QStringLiteral("正在保存…") : QStringLiteral("保存产品"));
    m_error->setText(m_model->error().value_or(QString()));
    m_error->setVisible(m_model->error().has_value());
    if (m_model->product().photo != m_shownPhoto || !m_picture)
        refreshPhoto();
    // Rows and chips both draw from the palette, so a new one updates both. refreshColours also
    // reads the current colour ids, so when palette and ids change together this branch covers
    // both with one rebuild; the else branch is for ids alone.
    if (!(m_model->palette() == m_shownPalette)) {
        m_shownPalette = m_model->palette();
        m_rows->setPalette(m_shownPalette);
        refreshColours();
    } else if (m_model->product().colorIDs != m_shownColours) {
        refreshColours();
    }
}

void ProductEditor::refreshPhoto() {
    m_shownPhoto = m_model->product().photo;
    // Null on the first call, which delete accepts. Later, deleting the widget also takes it out
    // of the row, so the new one can go in at index 0.
    delete m_picture;
    m_picture = productImage(m_shownPhoto, 66, this);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_photoRow->insertWidget(0, m_picture);
    const bool hasPhoto = m_shownPhoto.has_value();
    m_choosePhoto->setText(hasPhoto ? QStringLiteral("更换产品图…") : QStringLiteral("上传产品图…"));
    m_removePhoto->setVisible(hasPhoto);
}

void ProductEditor::refreshColours() {
    // Kept as an optional so that refresh can compare it directly with the model. For display, no
    // value and an empty list both give an empty set of chips.
    m_shownColours = m_model->product().colorIDs;
    delete m_chips;
    m_chips = new FilamentColors(m_shownColours.value_or(std::vector<QString>()), m_model->palette(), this);
    m_chips->setObjectName(QStringLiteral("productColors"));
    m_colourSlot->addWidget(m_chips);
}

#include "moc_producteditor.cpp"
