/*
 * Builds the slice library page and keeps its widgets in step with one SliceLibraryModel. User
 * actions call the model, and its signals come back to the refresh methods, which read the current
 * state anew, and to the sync methods, which open or close window-modal sheets to match it. The
 * two row models and the editor sheet work on that same model. Widgets must be built before the
 * first refresh, because the refresh methods use them unchecked. Loading starts when the page is
 * shown, not when it is constructed.
 */
#include "library/views/slicelibraryview.h"

#include "library/categorylistmodel.h"
#include "library/slicelistmodel.h"
#include "library/views/categorydelegate.h"
#include "library/views/librarysheets.h"
#include "library/views/slicerowdelegate.h"
#include "look/card.h"
#include "look/elidedlabel.h"
#include "look/filedialogs.h"
#include "look/fonts.h"
#include "look/iconbutton.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/menubutton.h"
#include "look/menuentries.h"
#include "look/palette.h"
#include "look/plainmessage.h"
#include "look/primarybutton.h"
#include "look/printtotal.h"
#include "look/productionheading.h"
#include "look/quietbutton.h"
#include "look/rowlistview.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Both roles are set because it depends on the widget which of them its text is drawn with.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    widget->setPalette(colours);
}

// A list drawn straight on its card: no frame, no fill, no selection.
void makePlainList(QListView* list) {
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view may measure one row and reuse the result, so a delegate used with these lists must
    // give its rows one common height.
    list->setUniformItemSizes(true);
    // Moves are reported without a pressed button, which anything that follows the pointer over a
    // row needs.
    list->setMouseTracking(true);
    // The viewport, the list and the Base colour can each paint a background, so the three are
    // cleared together for the card to show through.
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    QPalette colours = list->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    list->setPalette(colours);
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Names and messages are shown literally; the automatic format could read a text with tags as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QProgressBar* busyIndicator(QWidget* parent, int width, int height) {
    auto* bar = new QProgressBar(parent);
    // A range from 0 to 0 puts the bar in its busy state, moving without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, height);
    return bar;
}

} // namespace

// Both row models hold on to the page model, so it has to exist before them. The view is the
// parent of the three and they go with it.
SliceLibraryView::SliceLibraryView(const QString& user, QWidget* parent)
    : QWidget(parent)
    , m_model(new SliceLibraryModel(user, this))
    , m_rows(new SliceListModel(*m_model, this))
    , m_categoryRows(new CategoryListModel(*m_model, this)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(28, 13, 28, 18);
    page->setSpacing(15);
    page->addWidget(buildHeader());
    auto* main = new QHBoxLayout;
    main->setSpacing(16);
    main->addWidget(buildSidebar());
    main->addWidget(buildResults(), 1);
    page->addLayout(main, 1);
    page->addWidget(buildStatusLine());

    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    // The page lives only while it is shown, so the whole window may use it.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (!m_model->working())
            openImport(false);
    });

    connect(m_model, &SliceLibraryModel::catalogChanged, this, &SliceLibraryView::refreshHeader);
    connect(m_model, &SliceLibraryModel::queueCountChanged, this, &SliceLibraryView::refreshHeader);
    // Several of these signals may follow one another for a single change. That is harmless,
    // because refreshResults() carries no state from the signal and works out the whole area
    // again.
    for (auto signal : {&SliceLibraryModel::catalogChanged, &SliceLibraryModel::filterChanged,
                        &SliceLibraryModel::queryChanged, &SliceLibraryModel::filteredChanged,
                        &SliceLibraryModel::workingChanged, &SliceLibraryModel::feedbackChanged})
        connect(m_model, signal, this, &SliceLibraryView::refreshResults);
    connect(m_model, &SliceLibraryModel::workingChanged, this, &SliceLibraryView::refreshWorking);
    for (auto signal : {&SliceLibraryModel::workingChanged, &SliceLibraryModel::feedbackChanged,
                        &SliceLibraryModel::failuresChanged})
        connect(m_model, signal, this, &SliceLibraryView::refreshStatus);
    connect(m_model, &SliceLibraryModel::draftChanged, this, &SliceLibraryView::syncEditor);
    connect(m_model, &SliceLibraryModel::showFailuresChanged, this, &SliceLibraryView::syncDetails);
    connect(m_model, &SliceLibraryModel::confirmRemovalChanged, this, &SliceLibraryView::syncRemoval);
    // Setting the text emits textChanged, which calls setQuery() again. The comparison ends that
    // circle and keeps the cursor in place while the user types, since the field then already
    // holds the query.
    connect(m_model, &SliceLibraryModel::queryChanged, this, [this] {
        if (m_search->text() != m_model->query())
            m_search->setText(m_model->query());
    });
    connect(m_model, &SliceLibraryModel::renamed, this, &SliceLibraryView::renamed);

    // Signals report changes only, so the state the model starts with is fetched once by hand.
    refreshHeader();
    refreshResults();
    refreshWorking();
    refreshStatus();
}

// This body runs before QWidget's destructor deletes the model, so the editor does not outlive the
// page it refers to. The alert and the import panel delete themselves on close, so the pointers to
// them must turn null by then; deleting null does nothing.
SliceLibraryView::~SliceLibraryView() {
    // Sheets are children of the window, not of the page; they go with it.
    delete m_editor;
    delete m_detailsSheet;
    delete m_removalAlert;
    delete m_panel;
}

LibraryEditorSheet* SliceLibraryView::editorSheet() const {
    return m_editor;
}

ImportDetailsSheet* SliceLibraryView::detailsSheet() const {
    return m_detailsSheet;
}

QMessageBox* SliceLibraryView::removalAlert() const {
    return m_removalAlert;
}

QWidget* SliceLibraryView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(10);
    // The detail is empty here, as is the text of the queue button below; refreshHeader() fills in
    // both at the end of the constructor.
    m_heading = new ProductionHeading(QStringLiteral("切片管理"), QString(), header);
    row->addWidget(m_heading);
    row->addStretch(1);

    m_importFolders = new QuietButton(QStringLiteral("导入分类"), false, header);
    m_importFolders->setSymbol(QStringLiteral("folder.badge.plus"));
    // True lets the user pick folders to import as categories, false picks single slice files.
    connect(m_importFolders, &QAbstractButton::clicked, this, [this] { openImport(true); });
    row->addWidget(m_importFolders);

    m_importFiles = new QuietButton(QStringLiteral("导入切片"), true, header);
    m_importFiles->setSymbol(QStringLiteral("plus"));
    connect(m_importFiles, &QAbstractButton::clicked, this, [this] { openImport(false); });
    row->addWidget(m_importFiles);

    // The total, and under it what it leaves out while plates of the queue
    // cannot be read; the note gives way on a narrow window.
    auto* totals = new QVBoxLayout;
    totals->setSpacing(0);
    m_total = new PrintTotal(PrintTimeline(), header);
    totals->addWidget(m_total);
    m_totalNote = ElidedLabel::create(QString(), Fonts::system(12), Palette::secondary(), header);
    m_totalNote->setObjectName(QStringLiteral("queueTotalsNote"));
    m_totalNote->setMinimumWidth(0);
    // The note stays hidden until setQueueTotalsNote() receives a text.
    m_totalNote->hide();
    totals->addWidget(m_totalNote);
    row->addLayout(totals, 0);

    m_queue = new PrimaryButton(QString(), header);
    m_queue->setSymbol(QStringLiteral("cart"));
    // The page does not open the queue itself; the click is passed on as a signal for its owner to
    // answer.
    connect(m_queue, &QAbstractButton::clicked, this, &SliceLibraryView::queueRequested);
    row->addWidget(m_queue);
    return header;
}

QWidget* SliceLibraryView::buildSidebar() {
    auto* card = new Card(this);
    card->setFixedWidth(204);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(11, 11, 11, 11);
    stack->setSpacing(7);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(5, 0, 5, 0);
    header->addWidget(plainLabel(QStringLiteral("分类"), Fonts::system(15, QFont::DemiBold), card));
    header->addStretch(1);
    auto* add = new IconButton(QStringLiteral("plus"), 14, card);
    add->setFixedSize(24, 24);
    add->setToolTip(QStringLiteral("新建分类"));
    add->setAccessibleName(QStringLiteral("新建分类"));
    // Without a category the model starts a draft for a new one; the same call with a category
    // edits its name. The sheet itself appears through syncEditor().
    connect(add, &QAbstractButton::clicked, this, [this] { m_model->startEdit(std::nullopt); });
    m_newCategory = add;
    header->addWidget(add);
    stack->addLayout(header);
    stack->addWidget(new Divider(card));

    auto* categories = new RowListView(card);
    // Enter and Space show a category, as a click does.
    categories->setRowsPressable(true);
    m_categories = categories;
    makePlainList(m_categories);
    m_categories->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_categories->setModel(m_categoryRows);
    m_categories->setItemDelegate(new CategoryDelegate(m_categories));
    m_categories->setContextMenuPolicy(Qt::CustomContextMenu);
    m_categories->setAccessibleName(QStringLiteral("分类"));
    connect(m_categories, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { m_model->setFilter(m_categoryRows->filterAt(index.row())); });
    // On some platforms a mouse click or double click also counts as activation, so one press may
    // set the same filter twice.
    connect(m_categories, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { m_model->setFilter(m_categoryRows->filterAt(index.row())); });
    connect(m_categories, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // A scroll area reports the position in its viewport's coordinates, which indexAt()
        // expects and which are mapped to the screen from there. Over empty space the index is
        // invalid and categoryAt() is asked for row -1.
        const QModelIndex index = m_categories->indexAt(position);
        if (const auto category = m_categoryRows->categoryAt(index.row()))
            showCategoryMenu(*category, m_categories->viewport()->mapToGlobal(position));
    });
    stack->addWidget(m_categories, 1);
    return card;
}

QWidget* SliceLibraryView::buildResults() {
    auto* card = new Card(this);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(9);
    m_title = ElidedLabel::create(QString(), Fonts::system(18, QFont::DemiBold), Palette::ink(), card);
    header->addWidget(m_title);

    m_editMenu = new QToolButton(card);
    m_editMenu->setIcon(Icons::icon(QStringLiteral("ellipsis.circle"), Palette::secondary(), 18));
    m_editMenu->setIconSize(QSize(18, 18));
    m_editMenu->setAutoRaise(true);
    m_editMenu->setPopupMode(QToolButton::InstantPopup);
    // The whole button opens the menu, so the small arrow is removed and the icon stands alone.
    m_editMenu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_editMenu->setToolTip(QStringLiteral("编辑分类"));
    m_editMenu->setAccessibleName(QStringLiteral("编辑分类"));
    auto* menu = new QMenu(m_editMenu);
    menu->setAccessibleName(QStringLiteral("编辑分类"));
    // The category is looked up when the action is chosen, because this menu is built once and the
    // active category changes while the page lives.
    menu->addAction(QStringLiteral("重命名分类"), this, [this] {
        if (const auto category = m_model->activeCategory())
            m_model->startEdit(*category);
    });
    menu->addAction(QStringLiteral("移除分类"), this, [this] {
        if (const auto category = m_model->activeCategory())
            m_model->requestRemoval(*category);
    });
    MenuButton::setMenu(m_editMenu, menu);
    header->addWidget(m_editMenu);
    header->addStretch(1);
    header->addSpacing(7);

    auto* search = new QFrame(card);
    search->setObjectName(QStringLiteral("searchBox"));
    // The rule names the object, so the fill and the round corners do not spread to the widgets
    // inside the box.
    search->setStyleSheet(
        QStringLiteral("#searchBox { background: %1; border-radius: 8px; }").arg(Palette::canvas().name()));
    search->setFixedWidth(178);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(8, 8, 8, 8);
    searchRow->setSpacing(6);
    auto* glass = new QLabel(search);
    glass->setPixmap(
        Icons::pixmap(QStringLiteral("magnifyingglass"), 14, Palette::secondary(), devicePixelRatioF()));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(search);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("搜索切片"));
    m_search->setFont(Fonts::system(14));
    m_search->setAccessibleName(QStringLiteral("搜索切片"));
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(Palette::secondary().name()));
    // Each keystroke becomes the query at once, with no separate search step. The way back, from a
    // query set in the model, is the queryChanged handler in the constructor.
    connect(m_search, &QLineEdit::textChanged, m_model, &SliceLibraryModel::setQuery);
    searchRow->addWidget(m_search, 1);
    header->addWidget(search);
    stack->addLayout(header);
    stack->addWidget(new Divider(card));

    // Holds four pages: reading, reading again, empty and the list. refreshResults() shows the one
    // that the model's content() calls for.
    m_content = new QStackedWidget(card);

    m_reading = new QWidget(m_content);
    {
        auto* column = new QVBoxLayout(m_reading);
        column->addStretch(1);
        auto* bar = busyIndicator(m_reading, 120, 6);
        column->addWidget(bar, 0, Qt::AlignHCenter);
        auto* label = plainLabel(QStringLiteral("正在读取切片库"), Fonts::system(13), m_reading);
        setTextColour(label, Palette::secondary());
        column->addWidget(label, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    m_content->addWidget(m_reading);

    m_rereadPage = new QWidget(m_content);
    {
        auto* column = new QVBoxLayout(m_rereadPage);
        m_reread = new QPushButton(QStringLiteral("重新读取切片库"), m_rereadPage);
        connect(m_reread, &QPushButton::clicked, m_model, &SliceLibraryModel::load);
        column->addStretch(1);
        column->addWidget(m_reread, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    m_content->addWidget(m_rereadPage);

    m_empty = new QWidget(m_content);
    {
        auto* column = new QVBoxLayout(m_empty);
        column->setSpacing(8);
        column->addStretch(1);
        m_emptyIcon = new QLabel(m_empty);
        column->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
        m_emptyText = plainLabel(QString(), Fonts::system(15, QFont::DemiBold), m_empty);
        column->addWidget(m_emptyText, 0, Qt::AlignHCenter);
        m_emptyImport = new QuietButton(QStringLiteral("导入已有切片"), true, m_empty);
        connect(m_emptyImport, &QAbstractButton::clicked, this, [this] { openImport(false); });
        column->addWidget(m_emptyImport, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    m_content->addWidget(m_empty);

    m_list = new RowListView(m_content);
    makePlainList(m_list);
    // With the bar in place from the start, rows keep their width when the number of slices grows
    // past the visible height.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Rows are as wide as the list: laid out again when the window narrows,
    // or their buttons would be drawn, and reported, past its edge.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setAccessibleName(QStringLiteral("切片"));
    m_list->setModel(m_rows);
    m_rowDelegate = new SliceRowDelegate(m_list);
    m_list->setItemDelegate(m_rowDelegate);
    // Previews are decoded in device pixels: a tile of 42 units on a screen with a ratio of 1.5
    // needs 63.
    m_rows->previews().setTileSize(qRound(42 * devicePixelRatioF()));
    // The delegate reports a row, but the slice is looked up by id in the current catalogue. If it
    // is no longer there, the click is dropped.
    connect(m_rowDelegate, &SliceRowDelegate::addClicked, this, [this](const QModelIndex& index) {
        if (const SavedSlice* slice = sliceById(index.data(SliceListModel::SliceIdRole).toUuid()))
            Q_EMIT addRequested(*slice);
    });
    connect(m_rowDelegate, &SliceRowDelegate::moveClicked, this,
            [this](const QModelIndex& index, int offset) {
                // The move is checked again at the time of the click, since the order, the filter
                // or the working state may have changed after the arrows were painted. The row
                // serves for the check and the id finds the slice to move.
                if (!m_model->canReorder(index.row(), offset))
                    return;
                if (const SavedSlice* slice = sliceById(index.data(SliceListModel::SliceIdRole).toUuid()))
                    m_model->reorder(*slice, offset);
            });
    connect(m_rowDelegate, &SliceRowDelegate::nameDoubleClicked, this, [this](const QModelIndex& index) {
        if (const SavedSlice* slice = sliceById(index.data(SliceListModel::SliceIdRole).toUuid()))
            m_model->startSliceEdit(*slice);
    });
    // Only the id is handed on, so the menu does not depend on the row staying where it is.
    connect(m_rowDelegate, &SliceRowDelegate::actionsClicked, this,
            [this](const QModelIndex& index, const QPoint& position) {
                showSliceMenu(index.data(SliceListModel::SliceIdRole).toUuid(), position);
            });
    m_content->addWidget(m_list);

    stack->addWidget(m_content, 1);
    return card;
}

QWidget* SliceLibraryView::buildStatusLine() {
    m_statusLine = new QWidget(this);
    auto* row = new QHBoxLayout(m_statusLine);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_statusIndicator = busyIndicator(m_statusLine, 40, 5);
    row->addWidget(m_statusIndicator);
    // The feedback may name slices and categories: the middles of the names
    // give way, the words around them stay.
    m_statusText = ElidedLabel::create(QString(), Fonts::system(12), Palette::secondary(), m_statusLine);
    // Eliding in the middle keeps the start and the end of a long message readable.
    m_statusText->setElideMode(Qt::ElideMiddle);
    row->addWidget(m_statusText, 1);
    m_details = new QuietButton(QStringLiteral("查看详情"), false, m_statusLine);
    // The button merely sets the model's flag; syncDetails() opens the sheet when the change is
    // signalled.
    connect(m_details, &QAbstractButton::clicked, this, [this] { m_model->setShowFailures(true); });
    row->addWidget(m_details);
    return m_statusLine;
}

void SliceLibraryView::setQueueTiming(const PrintTimeline& timing) {
    m_total->setTimeline(timing);
}

// An empty note hides the label. The text is also set as the description of the total, so
// assistive technology can give it together with the number it qualifies.
void SliceLibraryView::setQueueTotalsNote(const QString& note) {
    m_totalNote->setText(note);
    m_totalNote->setVisible(!note.isEmpty());
    m_total->setAccessibleDescription(note);
}

QString SliceLibraryView::queueTotalsNote() const {
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false while the page is not on screen. The note can therefore be read before the page is
    // shown.
    return m_totalNote->isHidden() ? QString() : m_totalNote->text();
}

void SliceLibraryView::setQueueCount(int count) {
    m_model->setQueueCount(count);
}

// The model is given a function rather than numbers, and a function cannot tell when its answers
// change. Whoever sets it must call notifyQueuedCountsChanged() after the queue changes, or the
// rows keep showing the old state of their add buttons.
void SliceLibraryView::setQueuedCount(std::function<int(const QUuid&)> queuedCount) {
    m_model->setQueuedCount(std::move(queuedCount));
}

void SliceLibraryView::notifyQueuedCountsChanged() {
    m_model->notifyQueuedCountsChanged();
}

void SliceLibraryView::setAdding(const std::optional<QUuid>& slice) {
    m_model->setAdding(slice);
}

void SliceLibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Those do not load the library again; being shown by the program does.
    if (!event->spontaneous())
        m_model->load();
}

// Null means that there is no catalogue or no such slice, and the callers take it as nothing to
// do. The pointer leads into the current catalogue, so it is used at once and looked up again
// later by id.
const SavedSlice* SliceLibraryView::sliceById(const QUuid& id) const {
    return m_model->catalog() ? m_model->catalog()->entry(id) : nullptr;
}

// Opens the import panel without blocking and returns it, or returns null while the model is
// working. The files are handed over later, when the panel is accepted.
QFileDialog* SliceLibraryView::openImport(bool folders) {
    if (m_model->working())
        return nullptr;
    auto* panel = FileDialogs::create(window(), folders ? QStringLiteral("选择切片分类文件夹")
                                                        : QStringLiteral("选择已有切片"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("导入"));
    // Choices are limited to the local file system, so the urls handed to startImport() are file
    // urls.
    panel->setSupportedSchemes({QStringLiteral("file")});
    if (folders) {
        // Only Qt's own dialog lets several folders be chosen at once.
        panel->setOption(QFileDialog::DontUseNativeDialog);
        // Directory mode by itself allows one folder. The views inside the dialog are therefore
        // switched to extended selection, which must come after the native dialog is turned off,
        // because a native one has no such child views.
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly);
        for (auto* view : panel->findChildren<QAbstractItemView*>(QString()))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else {
        panel->setFileMode(QFileDialog::ExistingFiles);
        // Matching can be sensitive to case, so the four spellings that m and f allow are listed.
        panel->setNameFilter(QStringLiteral("3MF 切片 (*.3mf *.3mF *.3Mf *.3MF)"));
    }
    // The panel may have been open for a while, so the working state is checked again before the
    // import starts.
    connect(panel, &QFileDialog::accepted, this, [this, panel, folders] {
        const QList<QUrl> chosen = panel->selectedUrls();
        if (!chosen.isEmpty() && !m_model->working())
            m_model->startImport(chosen, folders);
    });
    // Kept so that the destructor can remove a panel that is still open when the page goes.
    m_panel = panel;
    panel->open();
    return panel;
}

void SliceLibraryView::refreshHeader() {
    m_heading->setDetail(m_model->headerDetail());
    m_queue->setText(m_model->queueButtonText());
    // The new text may need another width, so the layout is told to measure the button again.
    m_queue->updateGeometry();
}

void SliceLibraryView::refreshResults() {
    m_title->setText(m_model->resultsTitle());
    // Renaming and removing make sense for a category only, so the menu disappears when the
    // current filter is not one.
    m_editMenu->setVisible(m_model->activeCategory().has_value());
    switch (m_model->content()) {
    case SliceLibraryModel::Content::Reading:
        m_content->setCurrentWidget(m_reading);
        break;
    case SliceLibraryModel::Content::Reread:
        m_content->setCurrentWidget(m_rereadPage);
        break;
    case SliceLibraryModel::Content::Empty: {
        // The typed query counts here, blanks included.
        const bool searching = !m_model->query().isEmpty();
        const QString symbol = searching ? QStringLiteral("magnifyingglass") : QStringLiteral("tray");
        // This method runs after many signals, so the icon is rendered again only when the symbol
        // really differs.
        if (m_emptySymbol != symbol) {
            m_emptySymbol = symbol;
            m_emptyIcon->setPixmap(Icons::pixmap(symbol, 28, Palette::accent(), devicePixelRatioF()));
        }
        m_emptyText->setText(searching ? QStringLiteral("没有匹配的切片")
                                       : QStringLiteral("此分类还没有切片"));
        // Importing is offered where there are no slices yet; after a search without a match it
        // would not help.
        m_emptyImport->setVisible(!searching);
        m_content->setCurrentWidget(m_empty);
        break;
    }
    case SliceLibraryModel::Content::List:
        m_content->setCurrentWidget(m_list);
        break;
    }
}

// Switches off the controls that start a change of the library while one is running. The search
// field and the category list are left alone, so the user can go on browsing meanwhile.
void SliceLibraryView::refreshWorking() {
    const bool idle = !m_model->working();
    m_importFolders->setEnabled(idle);
    m_importFiles->setEnabled(idle);
    m_emptyImport->setEnabled(idle);
    m_editMenu->setEnabled(idle);
    m_newCategory->setEnabled(idle);
}

void SliceLibraryView::refreshStatus() {
    const bool working = m_model->working();
    // The line takes no space when there is nothing to report. The details button sits inside it,
    // so it can be seen only while the line is shown.
    m_statusLine->setVisible(working || !m_model->feedback().isEmpty());
    m_statusIndicator->setVisible(working);
    // While work is going on, a fixed text stands in for the feedback, and the feedback returns
    // with the workingChanged signal at the end.
    if (working)
        m_statusText->setText(QStringLiteral("正在处理切片库…"));
    else
        m_statusText->setNamedText(m_model->namedFeedback());
    m_details->setVisible(!m_model->failures().isEmpty());
}

// Brings the editor sheet in line with the model's draft: no draft, no sheet; a draft with another
// id, a new sheet. A change that keeps the id leaves the open sheet alone, so the text being typed
// survives.
void SliceLibraryView::syncEditor() {
    const auto& draft = m_model->draft();
    if (m_editor && (!draft || m_editor->draftId() != draft->id)) {
        // Rejecting emits rejected, but its handler compares ids and leaves a newer draft
        // untouched. Deletion is put off because this call may come from a signal of the sheet
        // itself, such as a click on its save button.
        m_editor->reject();
        m_editor->deleteLater();
        // Cleared at once so that a replacement can be opened in the same call.
        m_editor = nullptr;
    }
    if (!draft || m_editor)
        return;
    m_editor = new LibraryEditorSheet(*m_model, window());
    m_editor->setWindowModality(Qt::WindowModal);
    // The id is copied for the handler, since the draft may be gone or replaced when the sheet
    // closes.
    const QUuid id = draft->id;
    // The cancel button and Escape both arrive here.
    connect(m_editor, &QDialog::rejected, m_model, [this, id] {
        // Closing a sheet that another opening replaced cancels nothing.
        if (m_model->draft() && m_model->draft()->id == id)
            m_model->cancelEdit();
    });
    m_editor->open();
}

void SliceLibraryView::syncDetails() {
    if (!m_model->showFailures()) {
        if (m_detailsSheet) {
            // When the user closes the sheet, this code runs inside its finished signal, so the
            // sheet must not be deleted on the spot. hide() does not emit finished, so closing it
            // from the model does not call back.
            m_detailsSheet->deleteLater();
            m_detailsSheet->hide();
        }
        return;
    }
    // An open sheet keeps the failures it was created with, because the texts are handed over
    // once, in its constructor.
    if (m_detailsSheet)
        return;
    m_detailsSheet = new ImportDetailsSheet(m_model->failures(), window());
    m_detailsSheet->setWindowModality(Qt::WindowModal);
    // Closing the sheet in any way clears the flag in the model, and syncDetails() then disposes
    // of the sheet.
    connect(m_detailsSheet, &QDialog::finished, m_model, [this] { m_model->setShowFailures(false); });
    m_detailsSheet->open();
}

void SliceLibraryView::syncRemoval() {
    // The question needs both the request and the category it is about, and an alert already open
    // is not doubled. This method only opens the alert; the answer closes it.
    if (!m_model->confirmRemoval() || !m_model->removing() || m_removalAlert)
        return;
    auto* alert = new QMessageBox(window());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("移除分类？"));
    // The category's name is the operator's own text.
    PlainMessage::setTexts(alert, QStringLiteral("移除分类？"),
                           QStringLiteral("「") + m_model->removing()->name +
                               QStringLiteral("」里的切片会移到「未分类」。"));
    QPushButton* remove = alert->addButton(QStringLiteral("移除分类"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Return picks the harmless button, so a hasty key press does not remove a category.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // finished arrives for Escape as well. Whatever was pressed other than the remove button
    // counts as a refusal, so the model gets an answer either way.
    connect(alert, &QMessageBox::finished, m_model,
            [this, alert, remove] { m_model->answerRemoval(alert->clickedButton() == remove); });
    m_removalAlert = alert;
    alert->open();
}

void SliceLibraryView::showSliceMenu(const QUuid& id, const QPoint& globalPosition) {
    const SavedSlice* slice = sliceById(id);
    // The slice may have vanished since its row was painted, and a busy library accepts no edits,
    // so in both cases no menu appears.
    if (!slice || m_model->working())
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("编辑切片 ") + slice->name());
    // Each action finds the slice again: the catalogue may have changed
    // while the menu was open.
    const auto withSlice = [this, id](auto action) {
        // Wraps an action on a slice into a slot without arguments. The id is captured by value,
        // and if the slice no longer exists when the entry is chosen, nothing happens.
        return [this, id, action] {
            if (const SavedSlice* current = sliceById(id))
                action(*current);
        };
    };
    menu->addAction(QStringLiteral("重命名"), this,
                    withSlice([this](const SavedSlice& s) { m_model->startSliceEdit(s); }));
    menu->addAction(slice->isPinned() ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), this,
                    withSlice([this](const SavedSlice& s) { m_model->pin(s); }));
    menu->addSeparator();
    QAction* unclassified =
        menu->addAction(QStringLiteral("未分类"), this,
                        withSlice([this](const SavedSlice& s) { m_model->move(s, std::nullopt); }));
    // A slice without a category is already there, so the entry is shown but cannot be chosen.
    unclassified->setEnabled(slice->categoryID.has_value());
    // The catalogue cannot be null here, because the slice was found in it a few steps earlier.
    for (const SliceCategory& category : m_model->catalog()->categories) {
        // The id is copied because category refers into the catalogue, which may be replaced
        // before the entry is chosen.
        const QUuid target = category.id;
        QAction* item = MenuEntries::addAction(menu, category.name);
        connect(item, &QAction::triggered, this,
                withSlice([this, target](const SavedSlice& s) { m_model->move(s, target); }));
        // An optional without a value equals no id, so a slice without a category can be moved to
        // each of them. Otherwise its own category is greyed out.
        item->setEnabled(slice->categoryID != target);
    }
    // The menu stays open while other things happen, so it follows the working state. With the
    // menu as receiver, the connection ends when the menu is deleted.
    connect(m_model, &SliceLibraryModel::workingChanged, menu,
            [this, menu] { menu->setEnabled(!m_model->working()); });
    menu->popup(globalPosition);
}

// Opens the menu for the category under the pointer, which need not be the active one. The actions
// capture a copy of the category, so they do not depend on the catalogue it was read from.
void SliceLibraryView::showCategoryMenu(const SliceCategory& category, const QPoint& globalPosition) {
    auto* menu = new QMenu(m_categories);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("编辑分类 ") + category.name);
    QAction* rename = menu->addAction(QStringLiteral("重命名分类"), this,
                                      [this, category] { m_model->startEdit(category); });
    QAction* remove = menu->addAction(QStringLiteral("移除分类"), this,
                                      [this, category] { m_model->requestRemoval(category); });
    // The state is taken once, when the menu opens.
    rename->setEnabled(!m_model->working());
    remove->setEnabled(!m_model->working());
    menu->popup(globalPosition);
}

#include "moc_slicelibraryview.cpp"
