/*
 * Shows the slices linked to a product and offers library slices for a new link. The card is built
 * once from its arguments and turns clicks into signals. The picker keeps its own copies of
 * library and product, so later changes to either do not reach it while it is open. Typing in its
 * search field rebuilds the candidate rows, and each rebuild ends by sizing and placing the window
 * again. A choice is emitted as a slice id, after which the picker closes and deletes itself.
 */
#include "catalog/views/productslicescard.h"

#include "catalog/productslicelinks.h"
#include "look/card.h"
#include "look/elidedlabel.h"
#include "look/fonts.h"
#include "look/iconbutton.h"
#include "look/kit.h"
#include "look/menubutton.h"
#include "look/palette.h"
#include "look/quietbutton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Palette::line().name()));
    return line;
}

// Plate 2 with outputs labelled A and B reads "盘 2 · A、B". The number is filled in before the
// labels are appended, so a percent sign in a label is not taken for a placeholder.
QString plateLine(const ProductPlate& plate) {
    QStringList outputs;
    for (const ComponentAmount& output : plate.output)
        outputs.append(output.label());
    return QStringLiteral("盘 %1 · ").arg(plate.number) + outputs.join(QStringLiteral("、"));
}

// A candidate row: the whole row takes the click.
class CandidateButton : public QPushButton {
public:
    // The labels sit in a layout on top of the button and let mouse events through, so hover and
    // click reach the button wherever the pointer is.
    CandidateButton(const SavedSlice& entry, QWidget* parent)
        : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; }"
                                     "QPushButton:hover { background: %1; border-radius: 6px; }")
                          .arg(Palette::tint().name()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 6, 6);
        QLabel* name = ElidedLabel::create(entry.name(), Fonts::system(13), Palette::ink(), this);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(name, 1);
        QLabel* plates = makeLabel(QStringLiteral("%1 盘").arg(entry.plateCount), Fonts::system(13),
                                   Palette::secondary(), this);
        plates->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(plates);
        // The button has no text of its own, so assistive technology gets the slice name and the
        // plate count from here.
        setAccessibleName(entry.name());
        setAccessibleDescription(plates->text());
        // A push button computes its size from its own text, which is empty here; the minimum
        // makes room for the labels and their margins.
        setMinimumHeight(row->sizeHint().height());
    }
};

} // namespace

ProductSlicesCard::ProductSlicesCard(const Product& product, const SliceCatalog& library, bool working,
                                     bool saving, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(
        makeLabel(QStringLiteral("产品切片"), Fonts::system(17, QFont::DemiBold), Palette::ink(), card));
    header->addStretch(1);
    auto* fromLibrary = new QuietButton(QStringLiteral("从切片库关联"), false, card);
    fromLibrary->setObjectName(QStringLiteral("linkFromLibrary"));
    auto* upload = new QuietButton(QStringLiteral("上传切片…"), true, card);
    upload->setObjectName(QStringLiteral("uploadSlice"));
    // The two flags are read just here in the constructor, and the card has no setter for them.
    // When either changes, a new card has to be built for the buttons to follow.
    fromLibrary->setEnabled(!working && !saving);
    upload->setEnabled(!working && !saving);
    header->addWidget(fromLibrary);
    header->addWidget(upload);
    column->addLayout(header);
    m_libraryButton = fromLibrary;
    connect(fromLibrary, &QuietButton::clicked, this, &ProductSlicesCard::chooseFromLibrary);
    connect(upload, &QuietButton::clicked, this, &ProductSlicesCard::uploadRequested);

    if (working) {
        auto* progress = new QHBoxLayout;
        auto* spinner = new QProgressBar(card);
        // An equal minimum and maximum of 0 makes the bar a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setFixedSize(60, 6);
        spinner->setTextVisible(false);
        progress->addWidget(spinner);
        QLabel* reading =
            makeLabel(QStringLiteral("正在读取切片…"), Fonts::system(13), Palette::secondary(), card);
        reading->setObjectName(QStringLiteral("reading"));
        progress->addWidget(reading);
        progress->addStretch(1);
        column->addLayout(progress);
    }
    if (product.slices.empty()) {
        QLabel* hint = makeLabel(
            QStringLiteral("上传已切片的 3MF，或关联库内已有文件，并填写每盘产出的组件编号和数量。"),
            Fonts::system(14), Palette::secondary(), card);
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    for (const ProductSlice& link : product.slices) {
        column->addWidget(divider(card));
        auto* row = new QHBoxLayout;
        auto* lines = new QVBoxLayout;
        lines->setSpacing(6);
        // The lookup gives null when the library has no such slice. The row is still built, with a
        // replacement name, so that the link can be seen and removed. The pointer is used just for
        // the name and is not kept.
        const SavedSlice* entry = library.entry(link.id);
        const QString sliceName = entry ? entry->name() : QStringLiteral("切片文件不可用");
        QLabel* name =
            ElidedLabel::create(sliceName, Fonts::system(15, QFont::DemiBold), Palette::ink(), card);
        name->setObjectName(QStringLiteral("sliceName"));
        lines->addWidget(name);
        for (const ProductPlate& plate : link.plates) {
            QLabel* line = makeLabel(plateLine(plate), Fonts::system(14), Palette::secondary(), card);
            line->setObjectName(QStringLiteral("plateLine"));
            line->setWordWrap(true);
            lines->addWidget(line);
        }
        row->addLayout(lines, 1);
        // Every link has these buttons: a screen reader names the slice they
        // act on, as the library's rows do.
        auto* edit = new QuietButton(QStringLiteral("编辑产出"), false, card);
        edit->setObjectName(QStringLiteral("editOutputs"));
        edit->setAccessibleName(QStringLiteral("编辑产出 ") + sliceName);
        edit->setEnabled(!working && !saving);
        // The id is copied for the handler, which runs long after the loop's reference has ended.
        const QUuid id = link.id;
        connect(edit, &QuietButton::clicked, this, [this, id] { Q_EMIT editRequested(id); });
        row->addWidget(edit, 0, Qt::AlignTop);
        auto* actions = new IconButton(QStringLiteral("ellipsis.circle"), 18, card);
        actions->setObjectName(QStringLiteral("sliceActions"));
        const QString actionsName = QStringLiteral("切片操作 ") + sliceName;
        actions->setAccessibleName(actionsName);
        actions->setToolTip(QStringLiteral("切片操作"));
        auto* menu = new QMenu(actions);
        menu->setAccessibleName(actionsName);
        QAction* remove = menu->addAction(QStringLiteral("移除关联…"));
        remove->setObjectName(QStringLiteral("removeLink"));
        // Captures the whole link by value, since the signal passes the link with its plates and
        // not just an id.
        connect(remove, &QAction::triggered, this, [this, link] { Q_EMIT removeRequested(link); });
        MenuButton::setMenu(actions, menu);
        row->addWidget(actions, 0, Qt::AlignTop);
        column->addLayout(row);
    }
}

// Builds the fixed frame of search field, empty notice and scroll area, then lets refresh fill it.
// The members that refresh and place use must exist before that call; as no anchor is set yet,
// this first pass sizes the window without moving it.
LibraryPicker::LibraryPicker(const SliceCatalog& library, const Product& product, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_library(library)
    , m_product(product) {
    setAttribute(Qt::WA_DeleteOnClose);
    const QString title = QStringLiteral("关联已有切片");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedWidth(380);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(makeLabel(title, Fonts::system(15, QFont::DemiBold), Palette::ink(), this));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchSlices"));
    m_search->setPlaceholderText(QStringLiteral("搜索切片"));
    m_search->setAccessibleName(QStringLiteral("搜索切片"));
    column->addWidget(m_search);
    m_empty = makeLabel(QStringLiteral("没有可关联的切片"), Fonts::system(13), Palette::secondary(), this);
    m_empty->setObjectName(QStringLiteral("noCandidates"));
    m_empty->setContentsMargins(0, 10, 0, 10);
    column->addWidget(m_empty);
    m_scroll = new QScrollArea(this);
    // Tab goes from the search field straight to the entries.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Needs no parent here, because setWidget hands it to the scroll area. Its layout is installed
    // first, as the scroll area requires.
    auto* list = new QWidget;
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(4);
    m_scroll->setWidget(list);
    column->addWidget(m_scroll);
    connect(m_search, &QLineEdit::textChanged, this, &LibraryPicker::refresh);
    // Escape, a choice and losing activation all end in finished. The deletion is deferred, so the
    // handler that closed the picker can return first.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    refresh();
    m_search->setFocus();
}

// The rejection is queued so that the dialog is not hidden in the middle of handling the
// deactivation. A picker that is already hidden ignores the event, and a queued call is dropped if
// the picker is destroyed first.
bool LibraryPicker::event(QEvent* event) {
    // Like a popover: a click into another window closes it.
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    return QDialog::event(event);
}

// The position is computed before showing, so the window appears in its final place. Activating it
// matters too: a window that never becomes active is never deactivated, and so would not close on
// a click elsewhere.
void LibraryPicker::showAt(QWidget* anchor) {
    m_anchor = anchor;
    place();
    show();
    activateWindow();
}

void LibraryPicker::refresh() {
    // A layout item does not own its widget, so both are deleted. The stretch at the end has no
    // widget, and deleting null does nothing. As the buttons go at once, refresh must not be
    // called from a candidate's own click handler.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<SavedSlice> offered =
        ProductSliceLinks::candidates(m_library, m_product, m_search->text());
    for (const SavedSlice& entry : offered) {
        auto* button = new CandidateButton(entry, m_scroll->widget());
        button->setObjectName(QStringLiteral("candidate"));
        // The offered entries live just until refresh returns, so the handler keeps a copy of the
        // id.
        const QUuid id = entry.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            Q_EMIT chosen(id);
            close();
        });
        m_list->addWidget(button);
        // Left to the layout, a row added while the popover shows stays
        // hidden until the event loop shows it, and the list would be
        // measured without it.
        button->show();
    }
    // Takes up spare height below the rows, which would otherwise be spread out.
    m_list->addStretch(1);
    // Notice and list exclude each other. Their visibility is set before place, because adjustSize
    // leaves hidden widgets out of the height.
    m_empty->setVisible(offered.empty());
    m_scroll->setVisible(!offered.empty());
    place();
}

// Sizes the list, then the window, and finally moves it next to the anchor. It runs again after
// each search, since a shorter or longer list changes both the height and the side that fits.
void LibraryPicker::place() {
    constexpr int tallest = 250;
    constexpr int gap = 4;
    // The scroll area is sized here: its own size hint keeps the first list
    // it measured, and a minimum height on the list itself would squeeze
    // the rows into the viewport on top of one another instead of letting
    // them scroll.
    const int list = std::min(tallest, m_list->sizeHint().height());
    m_scroll->setFixedHeight(list);
    adjustSize();
    // The anchor is null until showAt sets it, and becomes null again if the button is destroyed;
    // the size is then updated and the position left alone.
    if (!m_anchor)
        return;
    const QWidget* window = m_anchor->window();
    const QRect bounds(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect button(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    const int below = bounds.y() + bounds.height() - (button.y() + button.height() + gap);
    const int above = button.y() - gap - bounds.y();
    // Below is preferred when the picker fits there or has at least as much room as above. With a
    // window from 0 to 600, a button at 500 of height 30 and a picker 300 high, below is 66 and
    // above is 496, so it opens upwards at 196.
    const bool downwards = height() <= below || below >= above;
    const int room = downwards ? below : above;
    // The list alone absorbs the excess. A 250-point list in a picker 300 high with room for 216
    // shrinks by 84 to 166. While the list is hidden there is nothing to shrink, and the first
    // layout item is then the stretch, not a row.
    if (height() > room && !m_scroll->isHidden()) {
        // At least one row stays in sight, even in a window too short for it.
        const int row = m_list->itemAt(0)->sizeHint().height();
        m_scroll->setFixedHeight(std::max(std::min(list, row), list - (height() - room)));
        adjustSize();
    }
    const int right = bounds.x() + bounds.width() - width();
    // Lines up the right edges of picker and button, then keeps the picker inside the window. With
    // a window at 100, a button at 300 of width 120 and a picker of 380, the sum gives 40, which
    // is raised to 100. If the window is narrower than the picker, its left edge wins.
    const int x = std::max(bounds.x(), std::min(right, button.x() + button.width() - width()));
    move(x, downwards ? button.y() + button.height() + gap : button.y() - gap - height());
}

#include "moc_productslicescard.cpp"
