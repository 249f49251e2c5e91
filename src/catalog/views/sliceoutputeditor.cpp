/*
 * Lets the user enter which components each plate of a slice yields. The model holds the draft,
 * the entered rows and the saving state; the widgets show them and pass input back. The plate
 * cards are built once, while the checkbox, buttons and error text are brought up to date by
 * refresh whenever the model reports a change. Saving runs through the model, and its saved signal
 * accepts the dialog.
 */
#include "catalog/views/sliceoutputeditor.h"

#include "catalog/views/componentrows.h"
#include "catalog/views/filamentcolors.h"
#include "look/card.h"
#include "look/elidedlabel.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/picturedecoder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = makeLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

// A use in slot 1 with key PLA reads "切片耗材：槽 1 PLA"; several uses are joined with "、". A plate
// without recorded uses shows the heading alone.
QString usesText(const ProductPlate& plate) {
    QStringList uses;
    for (const MaterialUse& use : plate.uses.value_or(std::vector<MaterialUse>()))
        uses.append(QStringLiteral("槽 ") + use.slot + QLatin1Char(' ') + use.key());
    return QStringLiteral("切片耗材：") + uses.join(QStringLiteral("、"));
}

} // namespace

// Draft and save function are moved into the model, so everything below reads the draft back
// through m_model. The model is a child of the dialog and lives as long as it does.
SliceOutputEditor::SliceOutputEditor(SliceOutputDraft draft, SliceOutputEditorModel::Save save,
                                     QWidget* parent)
    : BusySheet(parent)
    , m_model(new SliceOutputEditorModel(std::move(draft), std::move(save), this)) {
    // Passed as a function rather than a value, so each query sees the model's current state.
    setBusyCheck([this] { return m_model->working(); });
    setFixedSize(540, 450);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("填写切片产出"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(11);
    m_confirmed = new QCheckBox(QStringLiteral("已核对各盘耗材槽和所选组件的配色"), this);
    m_confirmed->setObjectName(QStringLiteral("colorsConfirmed"));
    column->addWidget(m_confirmed);
    column->addWidget(
        plainLabel(QStringLiteral("填写切片产出"), Fonts::system(22, QFont::DemiBold), Palette::ink(), this));
    QLabel* name =
        ElidedLabel::create(m_model->draft().name, Fonts::system(15, QFont::DemiBold), Palette::ink(), this);
    name->setObjectName(QStringLiteral("sliceName"));
    column->addWidget(name);
    column->addWidget(plainLabel(QStringLiteral("为每一盘选择实际产出的组件编号和数量。混合盘可添加多项。"),
                                 Fonts::system(14), Palette::secondary(), this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    followTabFocus(scroll);
    auto* cards = new QWidget;
    auto* stack = new QVBoxLayout(cards);
    stack->setContentsMargins(1, 1, 1, 1);
    stack->setSpacing(12);
    // The index identifies the plate in the draft as well as its rows in the model, so both must
    // keep the same order.
    for (size_t index = 0; index < m_model->draft().plates.size(); ++index)
        stack->addWidget(plateCard(index, cards));
    // Keeps the cards at the top when they are fewer than the visible height can hold.
    stack->addStretch(1);
    scroll->setWidget(cards);
    column->addWidget(scroll, 1);

    m_error = plainLabel(QString(), Fonts::system(14), QColor(215, 0, 21), this);
    m_error->setObjectName(QStringLiteral("error"));
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Without this the cancel button would become the default while it has focus, and Enter would
    // cancel instead of save.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // The checkbox and the model update each other without looping: refresh sets the box to the
    // model's value, and toggled is not emitted when the state stays the same.
    connect(m_confirmed, &QCheckBox::toggled, m_model, &SliceOutputEditorModel::setColorsConfirmed);
    connect(m_cancel, &QPushButton::clicked, this, &SliceOutputEditor::reject);
    connect(m_save, &QPushButton::clicked, m_model, &SliceOutputEditorModel::submit);
    connect(m_model, &SliceOutputEditorModel::changed, this, &SliceOutputEditor::refresh);
    // The dialog is accepted on the saved signal, not on the click, so it stays open with the
    // error text when the model reports a failure.
    connect(m_model, &SliceOutputEditorModel::saved, this, &QDialog::accept);
    // The first call gives the save button its text and sets the initial visibility of the error
    // label.
    refresh();
}

// Builds one card from the draft, with the preview on the left if there is one and the plate's
// details on the right. The index must be below the number of plates.
QWidget* SliceOutputEditor::plateCard(size_t index, QWidget* parent) {
    const SliceOutputDraft& draft = m_model->draft();
    const ProductPlate& plate = draft.plates[index];
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("plate"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    const auto preview = draft.previews.find(plate.number);
    // Previews are looked up by plate number, not by index. A missing preview or one that does not
    // decode leaves out the picture, and the details take the full width.
    if (preview != draft.previews.end()) {
        const QImage image =
            PictureDecoder::decode(preview->second, QSize(78, 78) * devicePixelRatioF(), Qt::KeepAspectRatio);
        if (!image.isNull()) {
            auto* picture = new QLabel(card);
            picture->setObjectName(QStringLiteral("preview"));
            QPixmap pixmap = QPixmap::fromImage(image);
            // Decoded for 78 points, the image has up to 156 pixels a side at ratio 2. Without the
            // ratio the pixmap would be laid out at twice its size and cut by the fixed label.
            pixmap.setDevicePixelRatio(devicePixelRatioF());
            picture->setPixmap(pixmap);
            picture->setFixedSize(78, 78);
            picture->setAlignment(Qt::AlignCenter);
            picture->setAccessibleName(QStringLiteral("盘 %1 预览").arg(plate.number));
            row->addWidget(picture, 0, Qt::AlignTop);
        }
    }

    auto* details = new QVBoxLayout;
    details->setSpacing(8);
    details->addWidget(plainLabel(QStringLiteral("盘 %1").arg(plate.number),
                                  Fonts::system(15, QFont::DemiBold), Palette::ink(), card));
    details->addWidget(plainLabel(usesText(plate), Fonts::system(12), Palette::ink(), card));
    for (const ComponentAmount& line : draft.product.assembly) {
        // External parts are not printed, so no plate can yield them and their colours are not
        // listed for comparison.
        if (line.isExternal())
            continue;
        auto* component = new QHBoxLayout;
        component->setSpacing(9);
        QLabel* title = ElidedLabel::create(line.displayName(), Fonts::system(12), Palette::ink(), card);
        component->addWidget(title, 0, Qt::AlignTop);
        component->addWidget(
            new FilamentColors(line.colorIDs.value_or(std::vector<QString>()), draft.palette, card), 1);
        details->addLayout(component);
    }
    // The widget gets a pointer to the model's own rows for this plate. There must be an entry for
    // this index, and it must keep its address while the card uses it.
    details->addWidget(new ComponentRows(draft.product.printedCodes(), &m_model->rows()[index], std::nullopt,
                                         nullptr, card));
    row->addLayout(details, 1);
    return card;
}

// Derives the state of these controls from the model alone, so it can be called at any time and
// repeatedly. While a save runs both buttons are disabled, which prevents a second submit.
void SliceOutputEditor::refresh() {
    const bool working = m_model->working();
    m_confirmed->setChecked(m_model->colorsConfirmed());
    m_cancel->setEnabled(!working);
    m_save->setEnabled(!working);
    m_save->setText(working ? QStringLiteral("正在保存…") : QStringLiteral("保存切片"));
    m_error->setText(m_model->error().value_or(QString()));
    // An absent error hides the label, so its empty line takes no space in the column.
    m_error->setVisible(m_model->error().has_value());
}

#include "moc_sliceoutputeditor.cpp"
