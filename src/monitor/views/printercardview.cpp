/*
 * Builds one printer's card and turns mouse, keyboard and assistive input on it into a single
 * request, the selected() signal. setPrinter() is the one way data comes in: it copies the facts
 * and pushes them into child widgets, several of which paint themselves from the text, value and
 * tone they were last given. Control runs the other way: a click, a key, the events button and the
 * accessibility actions all end in expand(). The constructor makes the children and layout once,
 * so later updates change texts and visibility, and just the filament chips are built anew.
 */
#include "monitor/views/printercardview.h"

#include "look/elidedlabel.h"
#include "look/fonts.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/shapes.h"
#include "look/styledbutton.h"
#include "monitor/views/printerpictureview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The card as assistive technology sees it: a group named after the
// printer whose action opens the printer's panel, as a click does.
class PrinterCardAccessible : public QAccessibleWidget {
public:
    explicit PrinterCardAccessible(PrinterCardView* card)
        : QAccessibleWidget(card, QAccessible::Grouping) {}

    // One source for the name, because doAction() recognises the action by comparing strings with
    // what actionNames() listed.
    static QString expandAction() { return QStringLiteral("展开设备"); }

    // Puts the card's own action first and keeps the inherited ones, which doAction() hands back
    // to the base class.
    QStringList actionNames() const override {
        return QStringList{expandAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == expandAction())
            static_cast<PrinterCardView*>(widget())->expand();
        else
            QAccessibleWidget::doAction(name);
    }
};

// The picture of a card is a button that opens the panel too.
class PrinterPictureAccessible : public QAccessibleWidget {
public:
    explicit PrinterPictureAccessible(QWidget* picture)
        : QAccessibleWidget(picture, QAccessible::Button) {}

    // Replaces the inherited list, so press is the single action offered and doAction() drops
    // every other name.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction())
            return;
        // The parent is looked up at the time of the press rather than stored, so a picture that
        // no longer sits directly in a card does nothing.
        if (auto* card = qobject_cast<PrinterCardView*>(widget()->parentWidget()))
            card->expand();
    }
};

// Qt calls a factory with the class name of the object and then, while it gets null, with those of
// its base classes. Null therefore means "not ours" and leaves the object to other factories or
// Qt's default. The caller takes over the returned interface.
QAccessibleInterface* cardAccessibility(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("PrinterCardView"))
        return new PrinterCardAccessible(static_cast<PrinterCardView*>(widget));
    // The class name alone is not enough: a picture placed outside a card has no panel to open and
    // keeps its default interface.
    if (className == QLatin1String("PrinterPictureView") &&
        qobject_cast<PrinterCardView*>(widget->parentWidget()))
        return new PrinterPictureAccessible(widget);
    return nullptr;
}
} // namespace

// The state label on a capsule of its tone. A label underneath, so that
// assistive technology reads the state out as text.
class PrinterStatusBadge : public QLabel {
public:
    explicit PrinterStatusBadge(QWidget* parent)
        : QLabel(parent) {
        // Keeps a state text that happens to contain markup characters from being rendered as rich
        // text.
        setTextFormat(Qt::PlainText);
        setFont(Fonts::system(11, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The tone can change while the text stays the same, so the repaint is requested here instead
    // of being left to setText().
    void set(const QString& text, const QColor& tone) {
        m_tone = tone;
        setText(text);
        updateGeometry();
        update();
    }
    // Leaves 7 px at each side and 4 px above and below the text. With the Fixed size policy this
    // is the exact size, so a text 30 px wide gives a badge 44 px wide.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 14, metrics.height() + 8);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Paints everything itself without calling QLabel's version, which would draw the text a
    // second time. One tone serves both parts: at 12% opacity for the capsule, at its full
    // strength for the letters.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_tone;
        fill.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setPen(m_tone);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_tone;
};

// "设备事件 · N": a button drawn as a link, pressed by a click, Space or
// Enter.
class PrinterEventsButton : public StyledButton {
public:
    explicit PrinterEventsButton(QWidget* parent)
        : StyledButton(QString(), parent) {
        setCursor(Qt::PointingHandCursor);
    }
    Appearance appearance() const override {
        Appearance look;
        look.font = Fonts::system(12);
        look.padding = QMargins(2, 1, 2, 1);
        look.radius = 4;
        look.fill = Qt::transparent;
        look.label = Palette::accent();
        // A press shows as dimming alone, since the fill stays transparent.
        look.opacity = isDown() ? 0.6 : 1.0;
        return look;
    }

protected:
    // The base class is left to deal with Space and other keys. Returning after click() keeps
    // Enter from travelling on to the card, whose own key handler would call expand() again.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        StyledButton::keyPressEvent(event);
    }
};

// The progress of the job out of 100, in the tone's colour.
class PrinterProgressLine : public QWidget {
public:
    explicit PrinterProgressLine(QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(double value, const QColor& tone) {
        m_value = value;
        m_tone = tone;
        update();
    }

protected:
    // The empty track is painted first and the filled part over it from the left. On a track 200
    // px wide a value of 45 fills 90 px; zero or a negative value leaves just the track.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::line());
        const QRectF track(rect());
        painter.drawRoundedRect(track, 3, 3);
        if (m_value <= 0)
            return;
        painter.setBrush(m_tone);
        painter.drawRoundedRect(QRectF(0, 0, track.width() * m_value / 100.0, track.height()), 3, 3);
    }

private:
    double m_value = 0;
    QColor m_tone;
};

// One filament slot: its colour dot and text on a capsule.
class PrinterFilamentChip : public QWidget {
public:
    PrinterFilamentChip(const PrinterCardFacts::Chip& chip, QWidget* parent)
        : QWidget(parent)
        , m_chip(chip) {
        setFont(Fonts::system(10, chip.active ? QFont::DemiBold : QFont::Normal));
        setToolTip(chip.help);
        setAccessibleName(chip.text);
        setAccessibleDescription(chip.help);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The width adds up the left margin 5, the dot 8, the gap 3, the text and the right margin 5.
    // paintEvent() uses the same figures, starting the text at 5 + 8 + 3 = 16, so change both
    // together.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(5 + 8 + 3 + metrics.horizontalAdvance(m_chip.text) + 5, metrics.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_chip.active ? Palette::tint() : Palette::canvas());
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setBrush(m_chip.colour);
        // The thin outline keeps a dot visible when its colour is close to that of the capsule.
        painter.setPen(QPen(Palette::line(), 0.5));
        painter.drawEllipse(QRectF(5, (height() - 8) / 2.0, 8, 8));
        painter.setPen(Palette::ink());
        painter.drawText(QRect(16, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, m_chip.text);
    }

private:
    PrinterCardFacts::Chip m_chip;
};

// The chips in a row that scrolls sideways instead of growing the card.
// The wheel scrolls it; it is no Tab stop: the card is one, and its panel
// lists every filament.
class FilamentStrip : public QScrollArea {
public:
    explicit FilamentStrip(QWidget* parent)
        : QScrollArea(parent) {
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the row fill the strip when the chips are few. The chips' Fixed size policy stops
        // them from being squeezed, so a longer row becomes wider than the viewport and scrolls.
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        auto* row = new QWidget;
        m_layout = new QHBoxLayout(row);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(6);
        setWidget(row);
        // Set after setWidget, which turns the fill on.
        row->setAutoFillBackground(false);
        // Matches the height a chip asks for: the font height at size 10 plus 8.
        setFixedHeight(QFontMetrics(Fonts::system(10)).height() + 8);
    }
    // Replaces the whole row, deleting the old chips at once, so pointers to chips do not outlive
    // the next call. The old stretch is taken out too; its item has no widget, and deleting null
    // is harmless. The new stretch at the end keeps the chips packed to the left.
    void set(const std::vector<PrinterCardFacts::Chip>& chips) {
        while (QLayoutItem* item = m_layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const PrinterCardFacts::Chip& chip : chips)
            m_layout->addWidget(new PrinterFilamentChip(chip, widget()));
        m_layout->addStretch(1);
    }
    // Leaves out the trailing stretch: three chips make four layout items. Before the first set()
    // the layout is empty, and the lower bound turns -1 into 0.
    int chipCount() const { return std::max(0, m_layout->count() - 1); }

protected:
    // A wheel turned over the strip scrolls it sideways.
    void wheelEvent(QWheelEvent* event) override {
        // The scroll area handles the wheel first; ignoring the event afterwards lets it travel on
        // to the parent widgets, so the strip does not swallow it.
        QScrollArea::wheelEvent(event);
        event->ignore();
    }

private:
    QHBoxLayout* m_layout;
};

PrinterCardView::PrinterCardView(QWidget* parent)
    : Card(parent)
    , m_picture(new PrinterPictureView(this))
    , m_name(ElidedLabel::create(QString(), Fonts::system(16, QFont::DemiBold), Palette::ink(), this))
    , m_nozzle(ElidedLabel::create(QString(), Fonts::system(11), Palette::secondary(), this))
    , m_badge(new PrinterStatusBadge(this))
    , m_job(ElidedLabel::create(QString(), Fonts::system(12), Palette::secondary(), this))
    , m_plate(makeLabel(Fonts::system(12, QFont::Normal), Palette::secondary(), this))
    , m_progress(makeLabel(Fonts::system(12, QFont::DemiBold), Palette::secondary(), this))
    , m_bar(new PrinterProgressLine(this))
    , m_remaining(makeLabel(Fonts::system(12, QFont::DemiBold), Palette::ink(), this))
    , m_strip(new FilamentStrip(this))
    , m_estimate(new QWidget(this))
    , m_estimateLabel(makeLabel(Fonts::system(12, QFont::Normal), Palette::secondary(), m_estimate))
    , m_estimateValue(makeLabel(Fonts::system(12, QFont::DemiBold), Palette::ink(), m_estimate))
    , m_events(new PrinterEventsButton(this)) {
    setFixedHeight(cardHeight);
    setMinimumWidth(273);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The static initialiser runs once, with the first card made, so further cards do not install
    // the factory again.
    static const bool accessible = [] {
        QAccessible::installFactory(cardAccessibility);
        return true;
    }();
    Q_UNUSED(accessible);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(13, 13, 13, 13);
    stack->setSpacing(8);
    stack->setAlignment(Qt::AlignTop);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    m_picture->setFixedSize(54, 44);
    top->addWidget(m_picture, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    names->addWidget(m_name);
    names->addWidget(m_nozzle);
    names->addStretch(1);
    // The names column takes the spare width, so long names are cut short while the picture and
    // badge keep their sizes.
    top->addLayout(names, 1);
    top->addSpacing(2);
    top->addWidget(m_badge, 0, Qt::AlignTop);
    stack->addLayout(top);

    // Long file names give way in the middle, so both ends stay readable.
    static_cast<ElidedLabel*>(m_job)->setElideMode(Qt::ElideMiddle);
    stack->addWidget(m_job);

    auto* progress = new QVBoxLayout;
    progress->setSpacing(5);
    auto* plateLine = new QHBoxLayout;
    plateLine->addWidget(m_plate);
    plateLine->addStretch(1);
    // Digits of equal width keep the text from shifting as the progress counts up.
    m_progress->setFont(Fonts::monospacedDigits(Fonts::system(12, QFont::DemiBold)));
    plateLine->addWidget(m_progress);
    progress->addLayout(plateLine);
    progress->addWidget(m_bar);
    stack->addLayout(progress);

    auto* facts = new QVBoxLayout;
    facts->setSpacing(4);
    auto* remainingLine = new QHBoxLayout;
    remainingLine->addWidget(makeLabel(Fonts::system(12, QFont::Normal), Palette::secondary(), this));
    static_cast<QLabel*>(remainingLine->itemAt(0)->widget())->setText(QStringLiteral("剩余时间"));
    remainingLine->addStretch(1);
    remainingLine->addWidget(m_remaining);
    facts->addLayout(remainingLine);
    // The estimate line lives in a widget of its own so that setPrinter() can hide the label and
    // value together.
    auto* estimateLine = new QHBoxLayout(m_estimate);
    estimateLine->setContentsMargins(0, 0, 0, 0);
    estimateLine->addWidget(m_estimateLabel);
    estimateLine->addStretch(1);
    estimateLine->addWidget(m_estimateValue);
    facts->addWidget(m_estimate);
    stack->addLayout(facts);

    stack->addWidget(m_strip);
    // Takes up the height that hidden rows leave free, which keeps the events button at the bottom
    // of the fixed-height card.
    stack->addStretch(1);
    stack->addWidget(m_events, 0, Qt::AlignLeft);
    connect(m_events, &QAbstractButton::clicked, this, &PrinterCardView::expand);
}

// Cards are reused for other printers, so each call must overwrite or hide whatever the previous
// one showed. A missing job or event text hides its widget and clears it, and an empty chip list
// still goes to the strip to remove old chips. A missing estimate is hidden with its old texts
// left in place. The tone is resolved once and shared by badge and bar.
void PrinterCardView::setPrinter(const MonitoredPrinter& printer, const PrinterCardFacts& facts) {
    m_facts = facts;
    const QColor tone = PrinterCardFacts::colour(facts.tone);
    m_picture->setPrinter(facts.appearance.model, printer.model, printer.name);
    m_picture->setAccessibleName(QStringLiteral("设置 ") + printer.name);
    m_name->setText(facts.displayName);
    m_nozzle->setText(facts.nozzleLine);
    m_badge->set(facts.stateLabel, tone);
    m_job->setVisible(facts.jobLine.has_value());
    m_job->setText(facts.jobLine.value_or(QString()));
    m_plate->setText(facts.plateText);
    m_progress->setText(facts.progressText);
    m_bar->set(facts.progressValue, tone);
    m_bar->setAccessibleName(printer.name + QStringLiteral("打印进度"));
    m_remaining->setText(facts.remainingText);
    m_strip->setVisible(!facts.chips.empty());
    m_strip->set(facts.chips);
    m_estimate->setVisible(facts.estimate.has_value());
    if (facts.estimate) {
        m_estimateLabel->setText(facts.estimate->label);
        m_estimateValue->setText(facts.estimate->value);
    }
    m_events->setVisible(facts.eventText.has_value());
    m_events->setText(facts.eventText.value_or(QString()));
    setAccessibleName(facts.displayName);
}

void PrinterCardView::expand() {
    Q_EMIT selected();
}

void PrinterCardView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    Card::mousePressEvent(event);
}

// A click needs a left press followed by a left release inside the card, so dragging off before
// letting go cancels it. The flag is cleared before expand(), so receivers of selected() run with
// the press already finished.
void PrinterCardView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        expand();
    Card::mouseReleaseEvent(event);
}

void PrinterCardView::focusInEvent(QFocusEvent* event) {
    // A click focuses the card as it opens the panel; the ring is for focus
    // that the keyboard brought. Coming back from the panel or another
    // window keeps what it was.
    const Qt::FocusReason reason = event->reason();
    // Tab turns the ring on and a mouse click turns it off. Any other reason also turns it on,
    // including a plain setFocus() call from code.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        m_keyboardFocus = reason != Qt::MouseFocusReason;
    Card::focusInEvent(event);
    update();
}

void PrinterCardView::focusOutEvent(QFocusEvent* event) {
    Card::focusOutEvent(event);
    update();
}

void PrinterCardView::paintEvent(QPaintEvent* event) {
    Card::paintEvent(event);
    if (!hasFocus() || !m_keyboardFocus)
        return;
    // Inside the card's border, which is drawn over everything the card holds.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::accent(), 2));
    painter.setBrush(Qt::NoBrush);
    // The path lies 2 px inside the edge, so the 2 px pen covers the band from 1 to 3 px. The
    // radius shrinks by the same 2 px to keep the corners parallel to the card's.
    painter.drawPath(Shapes::continuousRect(QRectF(rect()).adjusted(2, 2, -2, -2), Card::radius - 2));
}

// The three keys stop here; other keys go to the base class.
void PrinterCardView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        expand();
        return;
    }
    Card::keyPressEvent(event);
}

#include "moc_printercardview.cpp"
