/*
 * Builds a settings panel whose controls show the queue's options and write operator actions back
 * to it. The kit picker, the switches and the number rows report to change(), which edits a copy
 * of the options and offers it to the queue. refreshOptions() then sets the controls from what the
 * queue holds, on its change signal or directly when an edit was not stored, so the widgets never
 * count as the source of truth. The number rows exist only while their option has a value. The
 * opening application takes a parallel path through the host and refreshApplication().
 */
#include "queue/views/swapsettingscard.h"

#include "composer/profile.h"
#include "composer/swapoptions.h"
#include "look/fonts.h"
#include "look/iconbutton.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/quietbutton.h"
#include "look/toggleswitch.h"
#include "queue/printqueue.h"
#include "queue/queuehost.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values an option starts from when its switch is turned on; both lie inside the stepper
// ranges set in refreshOptions(). Turning a switch off stores no number, so a bed target of 60
// switched off and on again comes back as 40.
constexpr int bedDefault = 40;
constexpr int waitDefault = 30;

} // namespace

NumberRow::NumberRow(const QString& title, const QString& unit, int minimum, int maximum, QWidget* parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addStretch(1);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("numberField"));
    m_field->setFixedWidth(52);
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setAccessibleName(title);
    layout->addWidget(m_field);
    layout->addWidget(makeLabel(unit, Fonts::system(12), Palette::secondary(), this));

    auto* stepper = new QWidget(this);
    auto* arrows = new QVBoxLayout(stepper);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    m_up = new IconButton(QStringLiteral("chevron.up"), 10, stepper);
    m_down = new IconButton(QStringLiteral("chevron.down"), 10, stepper);
    for (IconButton* button : {m_up, m_down}) {
        button->setFixedSize(18, 12);
        // Holding an arrow repeats its clicks, and each one is a full step with its own edited
        // signal, until the button is disabled at the limit.
        button->setAutoRepeat(true);
        arrows->addWidget(button);
    }
    m_up->setAccessibleName(title + QStringLiteral(" +1"));
    m_down->setAccessibleName(title + QStringLiteral(" −1"));
    layout->addWidget(stepper);

    // editingFinished comes on Return and again when the field loses focus. commit() compares with
    // the stored value, so the second call reports nothing.
    connect(m_field, &QLineEdit::editingFinished, this, &NumberRow::commit);
    connect(m_up, &QAbstractButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { step(-1); });
    // Has to come after both arrows are made, because showValue() enables or disables them.
    showValue();
}

// Neither clamps nor emits edited, so refreshOptions() can push the queue's number in here without
// starting another change.
void NumberRow::setValue(int value) {
    m_value = value;
    showValue();
}

void NumberRow::showValue() {
    QLocale plain = locale();
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    m_field->setText(plain.toString(m_value));
    // The arrows compare separately, so a typed value outside the range can still be stepped back.
    // With 20 to 110 and a value of 150, up is disabled and down stays enabled.
    m_up->setEnabled(m_value < m_maximum);
    m_down->setEnabled(m_value > m_minimum);
}

void NumberRow::commit() {
    bool ok = false;
    // An int only: a number beyond it is refused, not wrapped or cut.
    const int typed = locale().toInt(m_field->text().trimmed(), &ok);
    // Text that reads as the stored number, such as one with spaces around it, emits nothing and
    // is only rewritten by the last line. The value is stored before the signal because a listener
    // may call setValue() during it, for instance to restore a refused number; storing afterwards
    // would overwrite that.
    if (ok && typed != m_value) {
        m_value = typed;
        showValue();
        Q_EMIT edited(typed);
        return;
    }
    showValue();
}

void NumberRow::step(int by) {
    // The sum is made in 64 bits because a typed value may be the largest int, where adding 1
    // would overflow. It is then cut to int and to the row's range, so one step from far outside
    // lands on the limit: 150 with -1 gives 149, then 110.
    const int next = std::clamp(static_cast<int>(std::clamp<qint64>(qint64(m_value) + by, INT_MIN, INT_MAX)),
                                m_minimum, m_maximum);
    if (next == m_value)
        return;
    m_value = next;
    showValue();
    Q_EMIT edited(next);
}

void NumberRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Rewrites the stored number in the new locale; text typed but not yet committed is lost.
    if (event->type() == QEvent::LocaleChange)
        showValue();
}

SwapSettingsCard::SwapSettingsCard(QueueHost& host, QWidget* parent)
    : Card(parent)
    , m_host(host) {
    setObjectName(QStringLiteral("swapSettings"));
    m_source.name = [](const QString& id) { return id.isEmpty() ? QStringLiteral("系统默认程序") : id; };
    m_source.installed = [] { return QList<ApplicationChoice>(); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(17, 17, 17, 17);
    header->setSpacing(4);
    header->addWidget(
        makeLabel(QStringLiteral("换盘设置"), Fonts::system(20, QFont::DemiBold), Palette::ink(), this));
    header->addWidget(makeLabel(QStringLiteral("选择与你的换盘套件一致的型号"), Fonts::system(12),
                                Palette::secondary(), this));
    outer->addLayout(header);
    outer->addWidget(new Divider(this));

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(14, 14, 14, 14);
    m_body->setSpacing(11);
    outer->addLayout(m_body);
    outer->addStretch(1);

    auto* kitBox = new RoundedFill(10, Palette::canvas(), this);
    auto* kitRow = new QHBoxLayout(kitBox);
    kitRow->setContentsMargins(9, 9, 9, 9);
    kitRow->setSpacing(8);
    m_kitIcon = new QLabel(kitBox);
    m_kitIcon->setFixedWidth(29);
    m_kitIcon->setAlignment(Qt::AlignCenter);
    kitRow->addWidget(m_kitIcon);
    auto* kitText = new QVBoxLayout;
    kitText->setSpacing(3);
    kitText->addWidget(makeLabel(QStringLiteral("套件型号"), Fonts::system(11, QFont::DemiBold),
                                 Palette::secondary(), kitBox));
    m_kit = new QComboBox(kitBox);
    m_kit->setAccessibleName(QStringLiteral("套件型号"));
    // Filled in the order of allCases because the handler below turns the picked index straight
    // into a profile. refreshOptions() selects entry 0 for electric and 1 otherwise, so the three
    // must agree.
    for (Profile profile : Profiles::allCases)
        m_kit->addItem(Profiles::title(profile), Profiles::rawValue(profile));
    kitText->addWidget(m_kit);
    kitRow->addLayout(kitText, 1);
    m_body->addWidget(kitBox);
    // activated fires only for a choice by the operator, not for setCurrentIndex(), so
    // refreshOptions() does not loop back into change().
    connect(m_kit, &QComboBox::activated, this, [this](int index) {
        const Profile profile = Profiles::allCases[static_cast<std::size_t>(std::clamp(index, 0, 1))];
        change([profile](SwapOptions& options) { options.profile = profile; });
    });

    m_headDetection =
        addSwitchRow(m_body, QStringLiteral("不进行裹头检测"), QStringLiteral("第2层不回到坑位进行裹头拍摄"));
    // The switches use clicked rather than toggled because setChecked() in refreshOptions() would
    // emit toggled and be taken for an operator's edit.
    connect(m_headDetection, &QAbstractButton::clicked, this,
            [this](bool on) { change([on](SwapOptions& options) { options.setSkipsHeadDetection(on); }); });
    m_body->addWidget(new Divider(this));
    m_finalSwap =
        addSwitchRow(m_body, QStringLiteral("末盘也换盘"), QStringLiteral("最后一盘打印完成后执行换盘动作"));
    connect(m_finalSwap, &QAbstractButton::clicked, this,
            [this](bool on) { change([on](SwapOptions& options) { options.finalSwap = on; }); });
    m_body->addWidget(new Divider(this));
    m_bedSwitch =
        addSwitchRow(m_body, QStringLiteral("热床目标温度"), QStringLiteral("在换盘动作前插入温度指令"));
    connect(m_bedSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        change([on](SwapOptions& options) {
            options.bedTarget = on ? std::optional<int>(bedDefault) : std::nullopt;
        });
    });
    // The number rows sit in slots right under their switches.
    m_bedSlot = new QVBoxLayout;
    m_body->addLayout(m_bedSlot);
    m_body->addWidget(new Divider(this));
    m_waitSwitch = addSwitchRow(m_body, QStringLiteral("换盘后等待"), QStringLiteral("等待结束后继续打印"));
    connect(m_waitSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        change([on](SwapOptions& options) {
            options.waitSeconds = on ? std::optional<int>(waitDefault) : std::nullopt;
        });
    });
    m_waitSlot = new QVBoxLayout;
    m_body->addLayout(m_waitSlot);
    m_body->addWidget(new Divider(this));

    m_body->addWidget(makeLabel(QStringLiteral("导出后打开程序"), Fonts::system(15, QFont::DemiBold),
                                Palette::ink(), this));
    m_applicationName = makeLabel(QString(), Fonts::system(13), Palette::ink(), this);
    m_applicationName->setObjectName(QStringLiteral("applicationName"));
    m_applicationName->setWordWrap(true);
    m_body->addWidget(m_applicationName);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_choose = new QuietButton(QStringLiteral("选择应用…"), false, this);
    m_reset = new QuietButton(QStringLiteral("恢复系统默认"), false, this);
    buttons->addWidget(m_choose);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    m_body->addLayout(buttons);
    connect(m_choose, &QAbstractButton::clicked, this, &SwapSettingsCard::chooseApplication);
    connect(m_reset, &QAbstractButton::clicked, this, [this] { m_host.setOpeningApp(QString()); });

    connect(&m_host.queue(), &PrintQueue::optionsChanged, this, &SwapSettingsCard::refreshOptions);
    connect(&m_host, &QueueHost::openingAppChanged, this, &SwapSettingsCard::refreshApplication);
    const auto followBusy = [this] { setEnabled(!m_host.busy()); };
    connect(&m_host, &QueueHost::busyChanged, this, followBusy);
    // Called once by hand, since a host that is already busy when the card is made would otherwise
    // leave it enabled until the next signal.
    followBusy();
    refreshOptions();
    refreshApplication();
}

// Returns the switch without a handler or state: the caller connects it, and refreshOptions() sets
// whether it is on.
ToggleSwitch* SwapSettingsCard::addSwitchRow(QVBoxLayout* body, const QString& title, const QString& detail) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    QLabel* titleLabel = makeLabel(title, Fonts::system(14, QFont::DemiBold), Palette::ink(), this);
    text->addWidget(titleLabel);
    QLabel* detailLabel = makeLabel(detail, Fonts::system(11), Palette::secondary(), this);
    detailLabel->setWordWrap(true);
    text->addWidget(detailLabel);
    row->addLayout(text, 1);
    auto* toggle = new ToggleSwitch(this);
    toggle->setAccessibleName(title);
    titleLabel->setBuddy(toggle);
    row->addWidget(toggle, 0, Qt::AlignTop);
    body->addLayout(row);
    return toggle;
}

// Replaces both functions and shows the name again at once. Either may be empty: the label then
// falls back to the stored id, and the chooser to an empty list.
void SwapSettingsCard::setApplicationSource(ApplicationSource source) {
    m_source = std::move(source);
    refreshApplication();
}

void SwapSettingsCard::change(const std::function<void(SwapOptions&)>& edit) {
    PrintQueue& queue = m_host.queue();
    SwapOptions options = queue.options();
    edit(options);
    // Picking the current kit again ends here, so the last export is kept. The refresh is still
    // needed because the clicked control may already show something other than the queue's state.
    if (options == queue.options()) {
        refreshOptions();
        return;
    }
    // A change the queue refused leaves the switches as the queue has them.
    if (!queue.setOptions(options)) {
        refreshOptions();
        return;
    }
    // Reached only once the queue has accepted different options; unchanged and refused edits
    // return earlier and keep the export.
    m_host.setLatestExport(std::nullopt);
}

void SwapSettingsCard::refreshOptions() {
    const SwapOptions& options = m_host.queue().options();
    m_kit->setCurrentIndex(options.profile == Profile::electric ? 0 : 1);
    m_kitSymbol = options.profile == Profile::electric ? QStringLiteral("bolt.circle.fill")
                                                       : QStringLiteral("gearshape.fill");
    m_kitIcon->setPixmap(Icons::pixmap(m_kitSymbol, 21, Palette::accent(), devicePixelRatioF()));
    m_headDetection->setChecked(options.skipsHeadDetection());
    m_finalSwap->setChecked(options.finalSwap);
    m_bedSwitch->setChecked(options.bedTarget.has_value());
    m_waitSwitch->setChecked(options.waitSeconds.has_value());

    // Brings one number row in line with its option: removes it when there is no value, creates it
    // on first need, and otherwise reuses it. The row is taken by reference so that the member
    // itself is cleared or set.
    const auto place = [this](NumberRow*& row, const std::optional<int>& value, QVBoxLayout* slot,
                              const QString& title, const QString& unit, int minimum, int maximum,
                              const std::function<void(SwapOptions&, int)>& store) {
        if (!value) {
            // Deletes at once, so a handler of the row's own edited signal must not clear the
            // option; the row would vanish while still emitting. Those handlers store a number,
            // which keeps the row. Deleting null does nothing when the option was already off.
            delete row;
            row = nullptr;
            return;
        }
        if (!row) {
            row = new NumberRow(title, unit, minimum, maximum, this);
            // Connected only on creation, so a reused row does not report twice. store is copied
            // because the connection outlives this call, while the inner lambda may refer to it
            // because change() runs the edit before returning.
            connect(row, &NumberRow::edited, this, [this, store](int number) {
                change([&store, number](SwapOptions& options) { store(options, number); });
            });
            slot->addWidget(row);
        }
        // Runs for reused rows too, which is what puts the old number back after a refusal. It
        // also replaces text still being typed.
        row->setValue(*value);
    };
    // The limits bound only the stepper; a typed number outside them is still passed to the queue.
    place(m_bedRow, options.bedTarget, m_bedSlot, QStringLiteral("温度"), QStringLiteral("°C"), 20, 110,
          [](SwapOptions& o, int v) { o.bedTarget = v; });
    place(m_waitRow, options.waitSeconds, m_waitSlot, QStringLiteral("等待"), QStringLiteral("秒"), 1, 3600,
          [](SwapOptions& o, int v) { o.waitSeconds = v; });
}

void SwapSettingsCard::refreshApplication() {
    const QString chosen = m_host.openingApp();
    m_applicationName->setText(m_source.name ? m_source.name(chosen) : chosen);
    m_reset->setVisible(!chosen.isEmpty());
}

QDialog* SwapSettingsCard::makeChooser() {
    // Belongs to the window, not the card, and deletes itself on closing, so a caller must not
    // keep the pointer beyond that.
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("applicationChooser"));
    dialog->setWindowTitle(QStringLiteral("选择应用"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("applications"));
    // Asked anew for each dialog, so the list reflects what the source reports at that moment.
    const QList<ApplicationChoice> choices =
        m_source.installed ? m_source.installed() : QList<ApplicationChoice>();
    for (const ApplicationChoice& choice : choices) {
        auto* item = new QListWidgetItem(choice.icon, choice.name, list);
        item->setData(Qt::UserRole, choice.id);
        item->setToolTip(choice.id);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    QPushButton* accept = buttons->addButton(QStringLiteral("选择应用"), QDialogButtonBox::AcceptRole);
    cancel->setAutoDefault(false);
    accept->setDefault(true);
    // No item is current after filling, so accepting waits for a selection.
    accept->setEnabled(false);
    layout->addWidget(buttons);
    connect(list, &QListWidget::currentItemChanged, accept,
            [accept](QListWidgetItem* item) { accept->setEnabled(item != nullptr); });
    connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QueueHost* host = &m_host;
    // Captures the host and the list instead of the card, with the host as context, because the
    // dialog may outlive the card. The list is still there when accepted is emitted, as closing
    // only schedules the deletion. Without a current item the setting stays as it was.
    connect(dialog, &QDialog::accepted, &m_host, [host, list] {
        if (QListWidgetItem* item = list->currentItem())
            host->setOpeningApp(item->data(Qt::UserRole).toString());
    });
    dialog->resize(360, 420);
    return dialog;
}

void SwapSettingsCard::chooseApplication() {
    // open() returns immediately; the choice arrives later through the accepted handler set in
    // makeChooser().
    makeChooser()->open();
}

#include "moc_swapsettingscard.cpp"
