/*
 * Builds the modal sheet of one printer and keeps its widgets in step with a PrinterPanelModel.
 * Edits pass from the widgets to the model's setters, and the model's changed signal runs
 * refresh(), which writes the model's state back into the widgets. Slot rows and event lines vary
 * in number, so rebuildSlots() and rebuildEvents() create them anew when a newer printer record
 * arrives. A command takes a longer way: press() fixes the request body, opens a confirmation and
 * hands that same body to the model once it is accepted.
 */
#include "monitor/views/printerpanel.h"

#include "look/card.h"
#include "look/elidedlabel.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/palette.h"
#include "look/plainmessage.h"
#include "look/quietbutton.h"
#include "monitor/printerpicture.h"
#include "monitor/views/printerpictureview.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// QLabel guesses the format of its text by default and would render a name that looks like HTML.
// Forcing plain text shows slot labels and event lines letter by letter.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Sets both text roles, so it works for labels and for buttons. A plain QFrame line is drawn in
// WindowText as well, which is how the divider above the events gets its colour. The palette is
// copied first, so the other roles stay as they were.
void setColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::ButtonText, colour);
    widget->setPalette(colours);
}

// A round swatch of the slot's colour that opens the colour picker.
class SwatchButton : public QAbstractButton {
public:
    explicit SwatchButton(QWidget* parent)
        : QAbstractButton(parent) {
        setFixedSize(40, 24);
        setCursor(Qt::PointingHandCursor);
    }
    void setColour(const QColor& colour) {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The button is painted entirely here, so no style greys it out; the lower opacity is what
        // shows the disabled state while an operation runs.
        painter.setOpacity(isEnabled() ? 1.0 : 0.4);
        painter.setPen(QPen(Palette::line(), 1));
        painter.setBrush(m_colour);
        // A one pixel pen is centred on its path. Moving each edge in by half a pixel puts the
        // path of the 40 × 24 swatch at 0.5 to 39.5 across, so the stroke fills the outermost
        // pixels instead of being cut off at the border.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    QColor m_colour;
};

// A command button: accent like the other quiet actions, red for "stop".
class CommandButton : public QuietButton {
public:
    explicit CommandButton(QWidget* parent)
        : QuietButton(QString(), true, parent) {}
    // Called at each refresh with either value, because the same button object can carry a
    // different command after the printer's state changes.
    void setRed(bool red) {
        m_red = red;
        update();
    }
    // Starts from the base class's look, so only the font and, for red buttons, the label and fill
    // differ. The fill is the label's red at alpha 28 of 255, about 11 % opaque.
    Appearance appearance() const override {
        Appearance look = QuietButton::appearance();
        look.font = Fonts::system(13, QFont::Medium);
        if (m_red) {
            look.label = QColor(215, 48, 39);
            look.fill = QColor(215, 48, 39, 28);
        }
        return look;
    }

private:
    bool m_red = false;
};

// Returns the card for the caller to place in the column and passes its layout back through
// `inner`, which is overwritten whatever it held. The layout belongs to the card.
Card* section(QVBoxLayout*& inner, QWidget* parent) {
    auto* card = new Card(parent);
    inner = new QVBoxLayout(card);
    inner->setContentsMargins(14, 14, 14, 14);
    inner->setSpacing(12);
    inner->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The column scrolls instead of squeezing its cards.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return card;
}
} // namespace

PrinterPanel::PrinterPanel(const MonitoredPrinter& printer, bool available,
                           const PrinterAppearance& appearance, PrinterPanelModel::Save save,
                           PrinterPanelModel::Send send, QWidget* parent)
    : QDialog(parent)
    , m_model(new PrinterPanelModel(printer, available, appearance, std::move(save), std::move(send), this)) {
    setWindowModality(Qt::WindowModal);
    setFixedSize(526, 520);
    setWindowTitle(printer.name);
    setAutoFillBackground(true);
    QPalette background = palette();
    // Child widgets inherit this palette, so the highlight colour also reaches the text fields and
    // the drop-down of the sheet.
    background.setColor(QPalette::Window, Palette::canvas());
    background.setColor(QPalette::Highlight, Palette::accent());
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(12);

    auto* header = new QHBoxLayout;
    m_picture = new PrinterPictureView(this);
    m_picture->setFixedSize(76, 64);
    header->addWidget(m_picture);
    m_title = new ElidedLabel(printer.name, this);
    m_title->setFont(Fonts::system(22, QFont::Bold));
    header->addWidget(m_title, 1);
    m_close = new QuietButton(QStringLiteral("关闭"), false, this);
    // Goes through the overridden reject(), so this button obeys the same rule as Escape while an
    // operation runs.
    connect(m_close, &QAbstractButton::clicked, this, &PrinterPanel::reject);
    header->addWidget(m_close);
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the width of the content constant when slots or
    // events make the column longer than the view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    followTabFocus(scroll);
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(12);
    // Keeps the content at least as large as its layout needs. When a rebuild adds rows, the
    // content grows past the viewport and can be scrolled.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    scroll->setWidget(m_content);
    // QScrollArea::setWidget() turns this property on, so it has to be switched off after that
    // call. With the viewport transparent too, the dialog's canvas colour shows between the cards.
    m_content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // Display settings.
    QVBoxLayout* preferences = nullptr;
    column->addWidget(section(preferences, m_content));
    m_name = new QLineEdit(m_content);
    m_name->setPlaceholderText(QStringLiteral("自定义机器名称"));
    m_name->setAccessibleName(m_name->placeholderText());
    // Filled before the signal is connected, so the initial text does not reach setName() as if it
    // were an edit.
    m_name->setText(appearance.name);
    // Whatever puts the text there counts, keys or not: an on-screen
    // keyboard or dictation sets it through assistive technology.
    connect(m_name, &QLineEdit::textChanged, m_model, &PrinterPanelModel::setName);
    preferences->addWidget(m_name);
    auto* modelRow = new QHBoxLayout;
    m_pictureModel = new QComboBox(m_content);
    QLabel* modelCaption = plainLabel(QStringLiteral("机器图标"), m_content);
    // A drop-down reads aloud as its entry; the caption labels it.
    modelCaption->setBuddy(m_pictureModel);
    modelRow->addWidget(modelCaption);
    for (const QString& entry : PrinterPicture::models())
        m_pictureModel->addItem(entry);
    // A model outside the table still shows as what it is.
    if (m_pictureModel->findText(appearance.model, Qt::MatchExactly) < 0)
        m_pictureModel->addItem(appearance.model);
    // Looked up after the fallback entry was added: with five models in the table and an unknown
    // one appended, this selects index 5.
    m_pictureModel->setCurrentIndex(m_pictureModel->findText(appearance.model, Qt::MatchExactly));
    // textActivated is emitted when the user picks an entry, not by setCurrentIndex(), so the
    // selection made above is not written to the model.
    connect(m_pictureModel, &QComboBox::textActivated, m_model, &PrinterPanelModel::setModel);
    modelRow->addWidget(m_pictureModel);
    modelRow->addStretch(1);
    preferences->addLayout(modelRow);
    // Stays empty until rebuildSlots() runs at the end of the constructor. Its place in the layout
    // is reserved here, between the picture row and the save button.
    m_slotRows = new QVBoxLayout;
    m_slotRows->setSpacing(8);
    preferences->addLayout(m_slotRows);
    m_save = new QuietButton(QStringLiteral("保存显示设置"), true, m_content);
    connect(m_save, &QAbstractButton::clicked, m_model, &PrinterPanelModel::saveSettings);
    preferences->addWidget(m_save, 0, Qt::AlignLeft);

    // Commands.
    QVBoxLayout* commands = nullptr;
    column->addWidget(section(commands, m_content));
    // Both start fields share one container, so refresh() can show or hide them with a single
    // call.
    m_startFields = new QWidget(m_content);
    auto* startLayout = new QVBoxLayout(m_startFields);
    startLayout->setContentsMargins(0, 0, 0, 0);
    startLayout->setSpacing(8);
    m_file = new QLineEdit(m_startFields);
    m_file->setPlaceholderText(QStringLiteral("打印机存储卡内的文件，如 cache/样品.gcode.3mf"));
    m_file->setAccessibleName(m_file->placeholderText());
    connect(m_file, &QLineEdit::textChanged, m_model, &PrinterPanelModel::setFile);
    startLayout->addWidget(m_file);
    m_plate = new QSpinBox(m_startFields);
    // The range is set before the connection. It lifts the spin box from its default 0 to 1, which
    // would otherwise arrive in the model as a choice of plate.
    m_plate->setRange(1, 99);
    m_plate->setPrefix(QStringLiteral("文件中的第 "));
    m_plate->setSuffix(QStringLiteral(" 盘"));
    m_plate->setAccessibleName(QStringLiteral("文件中的盘号"));
    connect(m_plate, &QSpinBox::valueChanged, m_model, &PrinterPanelModel::setPlate);
    startLayout->addWidget(m_plate, 0, Qt::AlignLeft);
    commands->addWidget(m_startFields);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The buttons are blank here; refresh() assigns action, label and icon. It indexes m_commands
    // by position in the model's row of commands, so there must be at least as many buttons as
    // that row has entries.
    for (int i = 0; i < 3; ++i) {
        auto* button = new CommandButton(m_content);
        // The action is read from the property at the moment of the click. Capturing it here would
        // fix an action that refresh() may replace later.
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { press(button->property("action").toString()); });
        m_commands.push_back(button);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    commands->addLayout(buttons);
    m_unavailable = plainLabel(QStringLiteral("等待可控制的在线设备状态"), m_content);
    setColour(m_unavailable, Palette::secondary());
    commands->addWidget(m_unavailable);
    m_message = plainLabel(QString(), m_content);
    m_message->setWordWrap(true);
    // Lets the user select the message with the mouse and copy it.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    commands->addWidget(m_message);

    // Events.
    m_history = new QWidget(m_content);
    // With a fixed height the events keep to the size of their lines, and the stretch below takes
    // the spare room of the column.
    m_history->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* history = new QVBoxLayout(m_history);
    history->setContentsMargins(0, 0, 0, 0);
    history->setSpacing(6);
    auto* divider = new QFrame(m_history);
    divider->setFrameShape(QFrame::HLine);
    setColour(divider, Palette::line());
    history->addWidget(divider);
    auto* heading = plainLabel(QStringLiteral("设备事件"), m_history);
    heading->setFont(Fonts::system(13, QFont::Bold));
    history->addWidget(heading);
    m_eventLines = new QVBoxLayout;
    m_eventLines->setSpacing(4);
    history->addLayout(m_eventLines);
    column->addWidget(m_history);
    column->addStretch(1);

    connect(m_model, &PrinterPanelModel::changed, this, &PrinterPanel::refresh);
    rebuildSlots();
    rebuildEvents();
    // Needed for a printer without slots: rebuildSlots() then finds nothing changed and returns
    // before its own refresh, which would leave the command buttons blank.
    refresh();
}

// The model is updated first because both rebuilds read the printer from it and not from the
// arguments.
void PrinterPanel::setPrinter(const MonitoredPrinter& printer, bool available) {
    m_model->update(printer, available);
    rebuildSlots();
    rebuildEvents();
}

// The event lines are the only text formatted with the zone and locale, so nothing else is
// rebuilt.
void PrinterPanel::setEventClock(const QTimeZone& zone, const QLocale& locale) {
    m_zone = zone;
    m_locale = locale;
    rebuildEvents();
}

// Can run while the user is in the middle of an edit, for instance when a newer record arrives, so
// it must not disturb a field whose content is already right.
void PrinterPanel::refresh() {
    const PrinterPanelModel& model = *m_model;
    const MonitoredPrinter& printer = model.printer();
    m_picture->setPrinter(model.draft().model, printer.model, printer.name);
    m_title->setText(printer.name);
    // setText() moves the cursor to the end even when the text is the same. Without this check,
    // typing in the middle of the name would be interrupted by a refresh.
    if (m_name->text() != model.draft().name)
        m_name->setText(model.draft().name);
    m_startFields->setVisible(PrinterPanelRules::startable(printer));
    if (m_plate->value() != model.plate())
        m_plate->setValue(model.plate());
    const auto row = model.commands();
    for (size_t i = 0; i < row.size(); ++i) {
        QuietButton* button = m_commands[i];
        button->setProperty("action", row[i].action);
        button->setText(row[i].label);
        button->setSymbol(row[i].icon);
        button->setEnabled(row[i].enabled);
        // The cast holds because the constructor fills m_commands with CommandButton objects and
        // nothing else adds to it.
        static_cast<CommandButton*>(button)->setRed(row[i].action == QLatin1String("stop"));
    }
    m_unavailable->setVisible(!model.available());
    m_message->setVisible(!model.message().isEmpty());
    m_message->setText(model.message());
    // Nothing of the sheet can be used while an operation runs.
    m_content->setEnabled(!model.busy());
    // The close button sits in the header, outside m_content, so it needs its own switch. The same
    // would go for any control added outside the scrolled column.
    m_close->setEnabled(!model.busy());
    // The swatches follow the draft.
    for (int i = 0; i < m_slotRows->count(); ++i) {
        QWidget* rowWidget = m_slotRows->itemAt(i)->widget();
        auto* swatch = rowWidget ? rowWidget->findChild<QAbstractButton*>(QStringLiteral("swatch")) : nullptr;
        if (!swatch)
            continue;
        const QString key = swatch->property("slotKey").toString();
        // The property exists only when the device reported a colour. A missing property reads as
        // an invalid QVariant and becomes nullopt, which keeps "no colour reported" apart from an
        // empty string.
        const QVariant reported = swatch->property("reported");
        const std::optional<QString> device =
            reported.isValid() ? std::optional<QString>(reported.toString()) : std::nullopt;
        // rebuildSlots() gives the name "swatch" to SwatchButton objects only, which makes this
        // cast valid.
        static_cast<SwatchButton*>(swatch)->setColour(
            PrinterPanelRules::readColour(model.draft().colors, key, device));
    }
}

// Recreates the slot rows, but only when a slot's key, its reported colour or the number of slots
// changed. Otherwise the existing rows stay, and with them the keyboard focus inside them.
void PrinterPanel::rebuildSlots() {
    const auto& filaments = m_model->printer().filaments;
    QStringList keys;
    std::vector<PrinterPanelRules::Slot> slotList;
    if (filaments) {
        for (size_t i = 0; i < filaments->size(); ++i) {
            slotList.push_back(PrinterPanelRules::slot((*filaments)[i], int(i)));
            // One string for each slot, its key and reported colour on two lines. A slot "x" going
            // from "FF0000" to no colour changes from "x\nFF0000" to "x\n-", so the rows are
            // rebuilt and their click handlers pick up the new value.
            keys << slotList.back().key + QLatin1Char('\n') +
                        (*filaments)[i].color.value_or(QStringLiteral("-"));
        }
    }
    if (keys == m_slotKeys && m_slotRows->count() == qsizetype(slotList.size()))
        return;
    m_slotKeys = keys;
    // takeAt() hands over the layout item but deletes neither it nor its widget. The row still
    // belongs to m_content, so without these deletes the old rows would stay visible.
    while (QLayoutItem* item = m_slotRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (size_t i = 0; i < slotList.size(); ++i) {
        const PrinterPanelRules::Slot slot = slotList[i];
        // `filaments` is set whenever this body runs, because slotList was filled from it and has
        // the same indices.
        const std::optional<QString> reported = (*filaments)[i].color;
        auto* row = new QWidget(m_content);
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* name = plainLabel(slot.label, row);
        // One column for every swatch, whatever the label's length.
        name->setMinimumWidth(130);
        layout->addWidget(name);
        auto* swatch = new SwatchButton(row);
        swatch->setObjectName(QStringLiteral("swatch"));
        swatch->setProperty("slotKey", slot.key);
        if (reported)
            swatch->setProperty("reported", *reported);
        swatch->setAccessibleName(slot.label);
        // Key and colour are captured by value, since slotList is gone by the time of a click.
        connect(swatch, &QAbstractButton::clicked, this,
                [this, key = slot.key, reported] { pickColour(key, reported); });
        layout->addWidget(swatch);
        auto* device = new QuietButton(QStringLiteral("用设备颜色"), false, row);
        connect(device, &QAbstractButton::clicked, m_model,
                [this, key = slot.key] { m_model->useDeviceColour(key); });
        layout->addWidget(device);
        layout->addStretch(1);
        m_slotRows->addWidget(row);
    }
    // The new swatches have no colour until refresh() works it out from the draft and the
    // properties set above.
    refresh();
}

// Unlike the slots, the lines are rebuilt each time without a comparison. They hold no input, and
// setEventClock() needs new text for the same events.
void PrinterPanel::rebuildEvents() {
    while (QLayoutItem* item = m_eventLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& events = m_model->printer().events;
    // Hides the divider and the heading too, for a missing list as well as for an empty one.
    m_history->setVisible(events && !events->empty());
    if (!events)
        return;
    for (const MonitoredPrinter::Event& event : *events) {
        auto* line = plainLabel(PrinterPanelRules::eventLine(event, m_zone, m_locale), m_history);
        line->setWordWrap(true);
        m_eventLines->addWidget(line);
    }
}

// Opens the picker without blocking. The dialog belongs to the panel and remembers only the slot's
// key, so it stays usable if the slot rows are rebuilt meanwhile.
void PrinterPanel::pickColour(const QString& key, const std::optional<QString>& reported) {
    auto* dialog =
        new QColorDialog(PrinterPanelRules::readColour(m_model->draft().colors, key, reported), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog->setWindowModality(Qt::WindowModal);
    // colorSelected comes only when the user accepts, so cancelling leaves the draft as it was.
    connect(dialog, &QColorDialog::colorSelected, m_model,
            [this, key](const QColor& colour) { m_model->setColour(key, colour); });
    dialog->open();
}

void PrinterPanel::press(const QString& action) {
    // One confirmation at a time: a second press while one is open does nothing.
    if (m_model->busy() || m_model->confirming())
        return;
    // This method is public and can be called without a click, so the state of the button is not
    // enough. The action must be in the model's current row and enabled there; an unknown action
    // leaves the flag false.
    bool enabled = false;
    for (const auto& command : m_model->commands())
        enabled = enabled || (command.action == action && command.enabled);
    if (!enabled)
        return;
    // Built before asking, and the question is worded from this same body. File, plate or printer
    // may change while the box is open, but what was read is what gets sent.
    const RequestBody body =
        PrinterPanelRules::body(m_model->printer(), action, m_model->file(), m_model->plate());
    const auto text = PrinterPanelRules::confirmation(body, m_model->draft(), m_model->printer());

    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // Printer and file names come from outside: never read as markup.
    PlainMessage::setTexts(box, text.text, text.informative);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(QStringLiteral("确认执行"), QMessageBox::AcceptRole);
    // Return and Escape both lead to cancelling, so a stray key press cannot start a command.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The flag is cleared here as well as in the finished handler, so it is down before
    // sendCommand() whichever of the two signals comes first.
    connect(confirm, &QAbstractButton::clicked, m_model, [this, body] {
        m_model->setConfirming(false);
        m_model->sendCommand(body);
    });
    // finished covers every way the box can close. The pointer is dropped here because the box
    // deletes itself on closing and confirmation() must not return it afterwards.
    connect(box, &QMessageBox::finished, this, [this] {
        m_confirmation = nullptr;
        m_model->setConfirming(false);
    });
    m_confirmation = box;
    m_model->setConfirming(true);
    box->open();
}

// Escape and the sheet's own close button both arrive here.
void PrinterPanel::reject() {
    if (m_model->busy())
        return;
    QDialog::reject();
}

void PrinterPanel::closeEvent(QCloseEvent* event) {
    if (m_model->busy()) {
        // An accepted close event would hide the window, so it is refused explicitly while the
        // model is busy.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

#include "moc_printerpanel.cpp"
