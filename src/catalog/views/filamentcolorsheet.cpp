#include "catalog/views/filamentcolorsheet.h"

#include "catalog/filamenttint.h"
#include "catalog/views/adaptivegridlayout.h"
#include "look/card.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/menubutton.h"
#include "look/palette.h"
#include "look/shapes.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int swatchHeight = 21;

// Return in the name field must not confirm anything: the editor has its
// own "确认" button.
class NameField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// The colour picker's face: the chosen colour in a small rounded tile.
class ColorWell : public QPushButton {
public:
    explicit ColorWell(QWidget* parent)
        : QPushButton(parent) {
        setFixedSize(44, 24);
        setAutoDefault(false);
    }
    void setColour(const QColor& colour) {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(m_colour.isValid() ? m_colour : QColor(Qt::black));
        painter.setPen(QPen(QColor(0, 0, 0, 46), 1));
        painter.drawPath(Shapes::continuousRect(QRectF(rect()).adjusted(6.5, 5.5, -6.5, -5.5), 3));
    }

private:
    QColor m_colour;
};

// The colour editor's line: the light tint in a rounded rectangle.
class EditorLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::tint());
        painter.drawPath(Shapes::continuousRect(rect(), 7));
    }
};

QPushButton* sheetButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace

SwatchButton::SwatchButton(ColorSheetModel& model, const FilamentSwatch& swatch, QWidget* parent)
    : QAbstractButton(parent)
    , m_model(model)
    , m_swatch(swatch)
    , m_title(model.palette().title(swatch)) {
    setFont(Fonts::system(10));
    setToolTip(m_title);
    setAccessibleName(m_title);
    setMinimumWidth(10 + 6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { m_model.press(m_swatch.id); });
    MenuButton::setContextMenu(this, [this] {
        auto* menu = new QMenu(this);
        menu->setAccessibleName(m_title);
        menu->addAction(QStringLiteral("改名…"), this, [this] { m_model.renameSwatch(m_swatch.id); });
        return menu;
    });
}

QSize SwatchButton::sizeHint() const {
    return QSize(40, 3 + swatchHeight + 4 + QFontMetrics(font()).height() + 3);
}

void SwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(3, 3, -3, -3);
    const QRectF tile(face.left() + 0.5, face.top() + 0.5, face.width() - 1, swatchHeight - 1);
    painter.setBrush(tint(m_swatch));
    painter.setPen(QPen(QColor(0, 0, 0, 46), 1));
    painter.drawPath(Shapes::continuousRect(tile, 5));
    if (m_model.isSelected(m_swatch.id)) {
        const qreal ratio = devicePixelRatioF();
        const QPixmap shadow =
            Icons::pixmap(QStringLiteral("checkmark.circle.fill"), 14, QColor(0, 0, 0, 128), ratio);
        const QPixmap mark = Icons::pixmap(QStringLiteral("checkmark.circle.fill"), 14, Qt::white, ratio);
        QRect where(0, 0, 14, 14);
        where.moveCenter(tile.center().toPoint());
        painter.drawPixmap(where.translated(0, 1), shadow);
        painter.drawPixmap(where, mark);
    }
    painter.setPen(Palette::ink());
    const QRectF text(face.left(), tile.bottom() + 4, face.width(), QFontMetrics(font()).height());
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     QFontMetrics(font()).elidedText(m_title, Qt::ElideRight, int(text.width())));
    if (m_model.isActive(m_swatch.id)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::accent(), 1.2));
        painter.drawPath(Shapes::continuousRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 6));
    }
}

FilamentColorSheet::FilamentColorSheet(FilamentPalette palette, std::optional<QStringList> selection,
                                       ColorSheetModel::Apply apply, QWidget* parent)
    : BusySheet(parent)
    , m_model(new ColorSheetModel(std::move(palette), std::move(selection), std::move(apply), this)) {
    setBusyCheck([this] { return m_model->working(); });
    setFixedSize(572, 518);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_model->title());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    column->addWidget(makeLabel(m_model->title(), Fonts::system(22, QFont::DemiBold), Palette::ink(), this));

    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(m_model->hint(), Fonts::system(14), Palette::secondary(), this));
    header->addStretch(1);
    header->addSpacing(4);
    m_rename = sheetButton(QStringLiteral("改名…"), this);
    m_rename->setObjectName(QStringLiteral("rename"));
    m_add = sheetButton(QStringLiteral("自定义…"), this);
    m_add->setObjectName(QStringLiteral("addColor"));
    header->addWidget(m_rename);
    header->addWidget(m_add);
    column->addLayout(header);

    m_editor = new EditorLine(this);
    m_editor->setObjectName(QStringLiteral("colorEditor"));
    auto* editorRow = new QHBoxLayout(m_editor);
    editorRow->setContentsMargins(8, 8, 8, 8);
    m_pickerLabel = makeLabel(QStringLiteral("颜色"), Fonts::system(13), Palette::ink(), m_editor);
    m_picker = new ColorWell(m_editor);
    m_picker->setObjectName(QStringLiteral("colorPicker"));
    m_picker->setAccessibleName(QStringLiteral("颜色"));
    m_name = new NameField(m_editor);
    m_name->setObjectName(QStringLiteral("colorName"));
    auto* cancelEdit = sheetButton(QStringLiteral("取消"), m_editor);
    cancelEdit->setObjectName(QStringLiteral("cancelEdit"));
    auto* commit = sheetButton(QStringLiteral("确认"), m_editor);
    commit->setObjectName(QStringLiteral("commitColor"));
    m_restore = sheetButton(QStringLiteral("恢复默认"), m_editor);
    m_restore->setObjectName(QStringLiteral("restoreDefault"));
    editorRow->addWidget(m_pickerLabel);
    editorRow->addWidget(m_picker);
    editorRow->addWidget(m_name, 1);
    editorRow->addWidget(cancelEdit);
    editorRow->addWidget(commit);
    editorRow->addWidget(m_restore);
    column->addWidget(m_editor);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    followTabFocus(m_scroll);
    column->addWidget(m_scroll, 1);

    m_error = makeLabel(QString(), Fonts::system(14), QColor(215, 0, 21), this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    auto* bottom = new QHBoxLayout;
    m_count = makeLabel(QString(), Fonts::system(13), Palette::secondary(), this);
    m_count->setObjectName(QStringLiteral("count"));
    bottom->addWidget(m_count);
    bottom->addStretch(1);
    m_cancel = sheetButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setDefault(true);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_confirm);
    column->addLayout(bottom);

    connect(m_rename, &QPushButton::clicked, m_model, &ColorSheetModel::beginRename);
    connect(m_add, &QPushButton::clicked, m_model, &ColorSheetModel::beginAdd);
    connect(m_picker, &QPushButton::clicked, this, &FilamentColorSheet::chooseColor);
    connect(m_name, &QLineEdit::textChanged, m_model, &ColorSheetModel::setName);
    connect(cancelEdit, &QPushButton::clicked, m_model, &ColorSheetModel::cancelEdit);
    connect(commit, &QPushButton::clicked, m_model, &ColorSheetModel::commitColor);
    connect(m_restore, &QPushButton::clicked, m_model, &ColorSheetModel::restoreDefault);
    connect(m_cancel, &QPushButton::clicked, this, &FilamentColorSheet::reject);
    connect(m_confirm, &QPushButton::clicked, m_model, &ColorSheetModel::save);
    connect(m_model, &ColorSheetModel::changed, this, &FilamentColorSheet::refresh);
    connect(m_model, &ColorSheetModel::saved, this, &QDialog::accept);

    rebuildGrid();
    refresh();
}

SwatchButton* FilamentColorSheet::swatchButton(const QString& id) const {
    if (!m_grid)
        return nullptr;
    for (SwatchButton* button : m_grid->findChildren<SwatchButton*>())
        if (button->swatchId() == id)
            return button;
    return nullptr;
}

void FilamentColorSheet::chooseColor() {
    auto* dialog = new QColorDialog(m_model->color(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog->setWindowTitle(QStringLiteral("颜色"));
    connect(dialog, &QColorDialog::colorSelected, m_model, &ColorSheetModel::setColor);
    dialog->open();
}

void FilamentColorSheet::refresh() {
    const ColorSheetModel& model = *m_model;
    if (!(model.palette() == m_shownPalette))
        rebuildGrid();
    else if (m_grid)
        for (SwatchButton* button : m_grid->findChildren<SwatchButton*>())
            button->update();

    m_rename->setEnabled(model.renameEnabled());
    m_add->setEnabled(model.addEnabled());
    m_editor->setVisible(model.editing());
    m_pickerLabel->setVisible(model.adding());
    m_picker->setVisible(model.adding());
    static_cast<ColorWell*>(m_picker)->setColour(model.color());
    if (m_name->text() != model.name())
        m_name->setText(model.name());
    m_name->setPlaceholderText(model.namePlaceholder());
    // The placeholder is the field's only label.
    m_name->setAccessibleName(model.namePlaceholder());
    m_restore->setVisible(model.canRestoreDefault());
    m_error->setText(model.error().value_or(QString()));
    m_error->setVisible(model.error().has_value());
    m_count->setText(model.countText());
    m_count->setVisible(model.selecting());
    m_cancel->setEnabled(model.cancelEnabled());
    m_confirm->setText(model.confirmText());
    m_confirm->setEnabled(model.confirmEnabled());
}

void FilamentColorSheet::rebuildGrid() {
    m_shownPalette = m_model->palette();
    auto* grid = new QWidget;
    auto* layout = new AdaptiveGridLayout(164, 11, 11, grid);
    layout->setContentsMargins(1, 1, 1, 1);
    for (const QString& family : m_model->families()) {
        auto* block = new Card(grid);
        block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(8, 8, 8, 8);
        stack->setSpacing(6);
        stack->addWidget(makeLabel(family, Fonts::system(14, QFont::DemiBold), Palette::ink(), block));
        auto* swatches = new QGridLayout;
        swatches->setHorizontalSpacing(5);
        swatches->setVerticalSpacing(6);
        int index = 0;
        for (const FilamentSwatch& swatch : m_model->swatches(family)) {
            swatches->addWidget(new SwatchButton(*m_model, swatch, block), index / 3, index % 3);
            ++index;
        }
        for (int c = 0; c < 3; ++c)
            swatches->setColumnStretch(c, 1);
        stack->addLayout(swatches);
        layout->addWidget(block);
    }
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    delete m_scroll->takeWidget();
    m_scroll->setWidget(grid);
    m_grid = grid;
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

#include "moc_filamentcolorsheet.cpp"
