/*
 * Turns the state of a Workspace into widgets. Signals from the workspace and its print queue
 * rebuild the current page, update the drop highlight and the transfer overlay, and open or close
 * the message boxes. Clicks and drops go the other way, as calls on the workspace. The boxes open
 * without blocking and delete themselves on closing; their finished handlers write the answer
 * back, and guarded pointers tell whether one is still there. Questions whose asker must wait are
 * handed out as futures, which also resolve when the dialog is destroyed unanswered.
 */
#include "app/workspaceview.h"

#include "account/appsession.h"
#include "app/pageregistry.h"
#include "app/workspace.h"
#include "data/productionmodel.h"
#include "look/monitorlogo.h"
#include "look/pagecontext.h"
#include "look/palette.h"
#include "look/plainmessage.h"
#include "queue/printqueue.h"
#include "queue/views/queuepage.h"

#include "account/views/bambubindingview.h"
#include "app/navigationbar.h"
#include "app/titlebar.h"
#include "look/filedialogs.h"
#include "queue/outputapplication.h"
#include "queue/views/exportbar.h"
#include "queue/views/exportprompt.h"
#include "queue/views/swapsettingscard.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The dashed outline over the window while files can be dropped on the
// queue. It never takes the pointer.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Keeps Qt from filling the widget before paintEvent, so the page stays visible inside the
        // outline.
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("dropHighlight"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::accent(), 3);
        // Dash lengths count in pen widths, so they are divided by the width of 3: 9 pixels drawn
        // and 6 left open become 3 and 2.
        pen.setDashPattern({9.0 / 3, 6.0 / 3});
        painter.setPen(pen);
        // Inset 8 from the window edges, the line drawn inside that edge.
        const QRectF shape = QRectF(rect()).adjusted(8 + 1.5, 8 + 1.5, -8 - 1.5, -8 - 1.5);
        // The pen is centred on the path. The outer edge of the line has radius 18, and its centre
        // runs half a pen width further in, which leaves 16.5.
        painter.drawRoundedRect(shape, 18 - 1.5, 18 - 1.5);
    }
};

// The progress shown over the disabled window while a package is written or
// restored.
class TransferOverlay : public QWidget {
public:
    explicit TransferOverlay(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("transferOverlay"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(12);
        auto* bar = new QProgressBar(this);
        // An equal minimum and maximum turns the bar into a busy indicator, as no amount of
        // progress is known here.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(200);
        layout->addWidget(bar, 0, Qt::AlignHCenter);
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_label);
    }
    // The overlay sits in no layout, so it has to take on the size of a new text itself.
    void setText(const QString& text) {
        m_label->setText(text);
        adjustSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Palette::surface();
        fill.setAlphaF(0.92);
        painter.setPen(QPen(Palette::line(), 1));
        painter.setBrush(fill);
        // Moving the edge in by half a pixel puts the one-pixel border wholly inside the widget,
        // where it is not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QLabel* m_label = nullptr;
};

// A window-modal question whose answer arrives as a future: true only for
// `accept`; "取消" is the default and Escape button, and a box that goes
// without an answer counts as cancelled.
QFuture<bool> confirm(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& details,
                      const QString& accept, QMessageBox::ButtonRole role) {
    // Shared by the two handlers below, so that the promise lives until whichever of them runs
    // last is done with it.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto* box = new QMessageBox(parent ? parent->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(icon);
    PlainMessage::setTexts(box, text, details);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(accept, role);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Escape and the window's close button count as a click on cancel, so they compare unequal to
    // `yes` and give false.
    QObject::connect(box, &QMessageBox::finished, box, [box, yes, promise] {
        promise->addResult(box->clickedButton() == yes);
        promise->finish();
    });
    // When destroyed is emitted the message box part of the object is already gone, so this
    // handler holds the promise alone and leaves the box untouched. After a normal answer the
    // future is finished and no second result is added.
    QObject::connect(box, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(false);
            promise->finish();
        }
    });
    box->open();
    return promise->future();
}

// Missing data and data without URLs both give an empty list, so the drag handlers can pass the
// result on unchecked.
QList<QUrl> droppedUrls(const QMimeData* data) {
    return data && data->hasUrls() ? data->urls() : QList<QUrl>();
}

} // namespace

// Creates the widgets, connects the signals, and then runs the update steps once by hand, because
// no signal reports the state the workspace starts in. Both arguments are kept as references and
// must outlive the view.
WorkspaceView::WorkspaceView(Workspace& workspace, const PageRegistry& pages, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_pages(pages) {
    setObjectName(QStringLiteral("workspace"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Palette::canvas());
    colours.setColor(QPalette::WindowText, Palette::ink());
    colours.setColor(QPalette::Highlight, Palette::accent());
    setPalette(colours);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Everything that a transfer disables goes under this widget. The overlay and the highlight
    // are its siblings, so they stay enabled and can lie on top of it.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    outer->addWidget(m_content);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleBar = new TitleBar(m_workspace, MonitorLogo::image(), m_content);
    layout->addWidget(m_titleBar);
    m_navigation = new NavigationBar(m_content);
    connect(m_navigation, &NavigationBar::pageClicked, this, [this](WorkspacePage page) {
        // Cleared before the page changes, so that a leftover drag state cannot light the
        // highlight on arrival at the queue page.
        m_workspace.setDropTarget(false);
        m_workspace.setPage(page);
    });
    layout->addWidget(m_navigation);

    m_pageHost = new QWidget(m_content);
    m_pageHost->setObjectName(QStringLiteral("pageHost"));
    m_pageLayout = new QVBoxLayout(m_pageHost);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(0);
    layout->addWidget(m_pageHost, 1);

    // Kept out of the layout: updateOverlay places it by hand in the middle of the view.
    m_overlay = new TransferOverlay(this);
    m_overlay->hide();

    m_highlight = new DropHighlight(this);
    m_highlight->hide();

    // The highlight depends on the page as well as on the drag, so it is worked out again after
    // the new page is in place.
    connect(&m_workspace, &Workspace::pageChanged, this, [this] {
        buildPage();
        m_navigation->setCurrent(m_workspace.page());
        updateHighlight();
    });
    // The plates the queue holds, those not read yet included: they are
    // still queued, and come back in their places.
    const auto queueCount = [this] {
        const PrintQueue::Holding held = m_workspace.queue().holding();
        // With 3 plates held and 2 not read yet, the navigation gets 5.
        m_navigation->setQueueCount(held.plates + held.unreadPlates);
    };
    connect(&m_workspace.queue(), &PrintQueue::platesChanged, this, queueCount);
    connect(&m_workspace.queue(), &PrintQueue::unreadRowsChanged, this, queueCount);
    connect(&m_workspace, &Workspace::transferringChanged, this, &WorkspaceView::updateOverlay);
    connect(&m_workspace, &Workspace::operationChanged, this, &WorkspaceView::updateOverlay);
    connect(&m_workspace, &Workspace::showBindingChanged, this, &WorkspaceView::showBinding);
    connect(&m_workspace, &Workspace::showUnbindingChanged, this, &WorkspaceView::showUnbinding);
    connect(&m_workspace, &Workspace::dropTargetChanged, this, &WorkspaceView::updateHighlight);
    connect(&m_workspace, &Workspace::busyChanged, this, &WorkspaceView::updateHighlight);
    connect(&m_workspace, &Workspace::noticeChanged, this, &WorkspaceView::showNotice);
    connect(&m_workspace, &Workspace::showErrorChanged, this, &WorkspaceView::showErrorAlert);
    // A message that comes while the alert shows goes into the label the
    // alert shows, not into the box's own, hidden one.
    connect(&m_workspace, &Workspace::errorTextChanged, this, [this] {
        if (m_errorBox)
            PlainMessage::setTexts(m_errorBox, m_workspace.errorText().value_or(QString()));
    });

    // Needs the highlight to exist already, since buildPage raises it.
    buildPage();
    m_navigation->setCurrent(m_workspace.page());
    queueCount();
    updateOverlay();
    installTransferPrompts(m_workspace, this);
    new ExportPrompt(m_workspace.exportRoad(), this);

    connect(&m_workspace.queue(), &PrintQueue::pendingPlanChanged, this, &WorkspaceView::showPendingPlan);
    // The queue keeps the question function and may call it after this view has gone. The guarded
    // pointer is null by then, and the box opens without a parent instead of using a dangling one.
    QPointer<QWidget> anchor(this);
    m_workspace.queue().setQuestion([anchor](const PrintQueue::Query& query) {
        return confirm(anchor, QMessageBox::Question, query.text, query.details, query.confirm,
                       QMessageBox::DestructiveRole);
    });
}

void WorkspaceView::showPendingPlan() {
    const std::optional<ProductionPlan>& plan = m_workspace.queue().pendingPlan();
    if (!plan) {
        if (m_pendingPlanBox)
            m_pendingPlanBox->close();
        return;
    }
    if (m_pendingPlanBox)
        m_pendingPlanBox->close();
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("用排产批次替换当前队列？"));
    // The printer's name is the operator's own text.
    PlainMessage::setTexts(box, QStringLiteral("用排产批次替换当前队列？"),
                           QStringLiteral("当前队列尚有切片。确认后将载入分配给「") + plan->printer +
                               QStringLiteral("」的排产批次。"));
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton* replace = box->addButton(QStringLiteral("替换队列"), QMessageBox::DestructiveRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    PrintQueue& queue = m_workspace.queue();
    // Any ending other than the replace button, Escape included, drops the plan. With the queue as
    // context object, the connection goes when the queue does.
    connect(box, &QMessageBox::finished, &queue, [box, replace, &queue] {
        if (box->clickedButton() == replace)
            queue.confirmPendingPlan();
        else
            queue.dropPendingPlan();
    });
    m_pendingPlanBox = box;
    box->open();
}

WorkspaceView::~WorkspaceView() {
    // The page goes before the context it may still hold on to.
    delete m_pageView;
    delete m_context;
}

// Asks for the widget's own hidden flag. isVisible would also be false while the window itself is
// not on screen.
bool WorkspaceView::highlightShown() const {
    return !m_highlight->isHidden();
}

// Deletes the old view before its context, because the view may still use the context. Both
// pointers are cleared before the new page is made, so pageContext() gives null on the queue page
// and on pages without a factory, which make no context.
void WorkspaceView::buildPage() {
    delete m_pageView;
    m_pageView = nullptr;
    delete m_context;
    m_context = nullptr;
    m_pageView = makePage(m_workspace.page());
    m_pageLayout->addWidget(m_pageView);
    m_highlight->raise();
}

// Takes one of three ways: the queue page built right here, a page from the registry with a new
// PageContext, or an empty widget when the registry has no factory for the page. The result is
// never null, so buildPage can add it to the layout unchecked.
QWidget* WorkspaceView::makePage(WorkspacePage page) {
    if (page == WorkspacePage::Queue) {
        auto* queuePage = new QueuePage(m_workspace, m_pageHost);
        queuePage->setFootBar(new ExportBar(m_workspace.exportRoad(), queuePage));
        // The settings card gets at the output applications through these two functions. The
        // choices are handed over with an empty icon.
        ApplicationSource applications;
        applications.name = [](const QString& id) { return OutputApplication::name(id); };
        applications.installed = [] {
            QList<ApplicationChoice> choices;
            for (const OutputApplication::Choice& choice : OutputApplication::installed())
                choices.append({choice.id, choice.name, QIcon()});
            return choices;
        };
        queuePage->settings()->setApplicationSource(std::move(applications));
        return queuePage;
    }
    const PageRegistry::Factory factory = m_pages.factory(page);
    if (!factory) {
        auto* empty = new QWidget(m_pageHost);
        empty->setObjectName(QStringLiteral("emptyPage"));
        return empty;
    }

    // The callbacks capture the workspace and its queue by reference and not the view, so both
    // must live as long as anyone can call them.
    Workspace& workspace = m_workspace;
    PrintQueue& queue = workspace.queue();
    PageContext::Callbacks callbacks;
    callbacks.bind = [&workspace] { workspace.bind(); };
    callbacks.addLibrarySlice = [&workspace](const SavedSlice& slice) { workspace.addLibrarySlice(slice); };
    callbacks.showQueue = [&workspace] { workspace.setPage(WorkspacePage::Queue); };
    callbacks.renameQueuedSlice = [&workspace](const QUuid& slice, const QString& name) {
        workspace.renameQueuedSlice(slice, name);
    };
    callbacks.queuedCount = [&queue](const QUuid& slice) { return queue.queuedCount(slice); };
    callbacks.planProduct = [&workspace](const QUuid& product) { workspace.planProduct(product); };
    callbacks.showProducts = [&workspace] { workspace.setPage(WorkspacePage::Products); };
    callbacks.queuePlan = [&workspace](const ProductionPlan& plan) { workspace.queuePlan(plan); };
    callbacks.retryBatch = [&workspace](const BatchRecord& batch) { workspace.retry(batch); };
    callbacks.openExport = [](const QUrl& file) { return OutputApplication::open(file); };

    // Without a ticket there is no user to name, and the context gets an empty string.
    const auto& ticket = workspace.account().ticket();
    m_context =
        new PageContext(workspace.account(), workspace.monitor(), workspace.production(), workspace.user(),
                        ticket ? ticket->user : QString(), std::move(callbacks), this);
    // The handlers below hold this context and not m_context, which changes with the page. The
    // context is also their context object, so they are disconnected when it is deleted with its
    // page.
    PageContext* context = m_context;
    // Copies everything the context shows of the queue in one go. It runs once now and then on
    // each signal connected to it below, so a new value derived from the queue belongs in here,
    // and its change signal among those connections.
    const auto syncQueue = [context, &queue] {
        context->setQueueTiming(queue.queueTiming());
        context->setQueueTotalsNote(queue.totalsNote());
        const PrintQueue::Holding held = queue.holding();
        context->setTotalPlates(held.plates + held.unreadPlates);
        context->notifyQueuedCountsChanged();
    };
    syncQueue();
    context->setUnbinding(workspace.unbinding());
    context->setAddingLibraryItem(queue.addingLibraryItem());
    context->setRequestedProduct(workspace.requestedProduct());
    connect(&queue, &PrintQueue::platesChanged, context, syncQueue);
    connect(&queue, &PrintQueue::unreadRowsChanged, context, syncQueue);
    connect(&queue, &PrintQueue::libraryPlateIDsChanged, context, syncQueue);
    connect(&queue, &PrintQueue::optionsChanged, context, syncQueue);
    connect(&queue, &PrintQueue::planIDChanged, context, syncQueue);
    connect(&workspace.production(), &ProductionModel::bookChanged, context, syncQueue);
    connect(&queue, &PrintQueue::addingLibraryItemChanged, context,
            [context, &queue] { context->setAddingLibraryItem(queue.addingLibraryItem()); });
    connect(&workspace, &Workspace::unbindingChanged, context,
            [context, &workspace] { context->setUnbinding(workspace.unbinding()); });
    connect(&workspace, &Workspace::requestedProductChanged, context,
            [context, &workspace] { context->setRequestedProduct(workspace.requestedProduct()); });
    // The requested product is passed on in both directions. At least one of the two setters has
    // to stay silent when the value is unchanged, or they would call each other without end.
    connect(context, &PageContext::requestedProductChanged, &workspace,
            [context, &workspace] { workspace.setRequestedProduct(context->requestedProduct()); });

    // Called after the context has been filled, so a page can read the queue totals and the
    // requested product while it is being built.
    QWidget* view = factory(*context, m_pageHost);
    if (!view)
        view = new QWidget(m_pageHost);
    // A factory may have ignored the parent it was given. This makes the page host own the view in
    // any case.
    view->setParent(m_pageHost);
    return view;
}

// Three things must hold: the queue page is current, a drag is over the window, and the workspace
// is not busy. A drag over another page still sets the drop target but draws nothing.
void WorkspaceView::updateHighlight() {
    const bool shown =
        m_workspace.page() == WorkspacePage::Queue && m_workspace.dropTarget() && !m_workspace.busy();
    m_highlight->setVisible(shown);
    if (shown) {
        m_highlight->setGeometry(rect());
        m_highlight->raise();
    }
}

void WorkspaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the highlight or the overlay, so both have to follow the window's size
    // from here.
    m_highlight->setGeometry(rect());
    updateOverlay();
}

bool WorkspaceView::overlayShown() const {
    return !m_overlay->isHidden();
}

void WorkspaceView::updateOverlay() {
    const bool transferring = m_workspace.transferring();
    m_content->setEnabled(!transferring);
    // The member is a plain QWidget because TransferOverlay is known in this source alone; the
    // constructor puts nothing else in it, so the cast holds. The text goes in before sizeHint is
    // read, so that the centring uses the size for the current text.
    static_cast<TransferOverlay*>(m_overlay)->setText(m_workspace.operation());
    m_overlay->setVisible(transferring);
    if (transferring) {
        const QSize size = m_overlay->sizeHint();
        // In a view of 1000 by 700, a hint of 248 by 90 puts the top left corner at 376, 305.
        m_overlay->setGeometry(
            QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
        m_overlay->raise();
    }
}

// Follows the workspace's flag: set, it opens the sheet unless one is up already; cleared, it
// closes the sheet.
void WorkspaceView::showBinding() {
    if (!m_workspace.showBinding()) {
        if (m_bindingSheet)
            m_bindingSheet->close();
        return;
    }
    if (m_bindingSheet)
        return;
    Workspace& workspace = m_workspace;
    // The sheet holds its callback as a plain function that no connection cuts off, so it checks
    // by itself that the workspace still exists. The finished handler needs no such check, having
    // the workspace as context object.
    QPointer<Workspace> guard(&workspace);
    auto* sheet = new BambuBindingView(
        workspace.account(),
        [guard] {
            if (guard)
                guard->bound();
        },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // However the sheet ends, the flag is cleared, so the workspace does not go on asking for a
    // sheet that has gone.
    connect(sheet, &QDialog::finished, &workspace, [&workspace] { workspace.setShowBinding(false); });
    m_bindingSheet = sheet;
    sheet->open();
}

void WorkspaceView::showUnbinding() {
    if (!m_workspace.showUnbinding()) {
        if (m_unbindingBox)
            m_unbindingBox->close();
        return;
    }
    if (m_unbindingBox)
        return;
    const auto& ticket = m_workspace.account().ticket();
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("确认去掉拓竹绑定？"));
    box->setText(QStringLiteral("确认去掉拓竹绑定？"));
    // A legacy ticket shares its monitoring with the web console, so the warning names both. Any
    // other ticket, and none at all, gets the text about this account alone.
    box->setInformativeText(
        ticket && ticket->legacy
            ? QStringLiteral("这会断开 Mervik 网页中台和工作台共用的拓竹监控。重新绑定后可恢复。")
            : QStringLiteral("这会断开当前工作台账号的拓竹监控。重新绑定后可恢复。"));
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(QStringLiteral("确认解绑"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmUnbind"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    Workspace& workspace = m_workspace;
    // Unbinding hangs on the button itself, while finished resets the flag after either answer.
    connect(confirm, &QPushButton::clicked, &workspace, [&workspace] { workspace.unbind(); });
    connect(box, &QMessageBox::finished, &workspace, [&workspace] { workspace.setShowUnbinding(false); });
    m_unbindingBox = box;
    box->open();
}

namespace {

// A file dialog opened window-modal whose answer arrives as a future.
QFuture<std::optional<QUrl>> ask(QFileDialog* dialog) {
    auto promise = std::make_shared<QPromise<std::optional<QUrl>>>();
    promise->start();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setSupportedSchemes({QStringLiteral("file")});
    // Finished comes for accepting and for cancelling. An accepted dialog with nothing selected
    // counts as cancelled too, and of several files the first is taken.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise](int result) {
        const QList<QUrl> chosen = dialog->selectedUrls();
        promise->addResult(result == QDialog::Accepted && !chosen.isEmpty()
                               ? std::optional<QUrl>(chosen.first())
                               : std::nullopt);
        promise->finish();
    });
    // A dialog closed without an answer (its window went) counts as cancelled.
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(std::nullopt);
            promise->finish();
        }
    });
    dialog->open();
    return promise->future();
}

} // namespace

// Hands the workspace functions that each create a new dialog when called. They hold the anchor as
// a guarded pointer, so after it has gone the dialogs open without a parent.
void WorkspaceView::installTransferPrompts(Workspace& workspace, QWidget* anchor) {
    QPointer<QWidget> parent(anchor);
    TransferPrompts prompts;
    prompts.saveLocation = [parent] {
        auto* dialog = FileDialogs::create(parent ? parent->window() : nullptr);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(QStringLiteral("迁移包 (*.zarvo)"));
        // Added when the typed name has no suffix: "backup" is saved as "backup.zarvo".
        dialog->setDefaultSuffix(QStringLiteral("zarvo"));
        dialog->selectFile(QStringLiteral("换盘工作台资料.zarvo"));
        return ask(dialog);
    };
    prompts.packageFile = [parent] {
        auto* dialog = FileDialogs::create(parent ? parent->window() : nullptr);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        // Name filters match letter case exactly here.
        dialog->setNameFilter(QStringLiteral("迁移包 (*.zarvo *.ZARVO *.Zarvo *.zip *.ZIP *.Zip)"));
        return ask(dialog);
    };
    // Asks for a folder and not a file, starting in the account's own folder.
    prompts.preRestoreCopy = [parent](const QString& accountFolder) {
        auto* dialog = FileDialogs::create(parent ? parent->window() : nullptr);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        // The desktop's own dialog may drop the accept label.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(accountFolder);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("选择恢复前副本"));
        return ask(dialog);
    };
    prompts.confirmRestore = [parent] {
        return confirm(
            parent, QMessageBox::Warning, QStringLiteral("用迁移包恢复当前账号的全部资料？"),
            QStringLiteral("当前资料将保存在账号目录的「恢复前」副本。登录和拓竹绑定继续使用当前账号。"),
            QStringLiteral("恢复"), QMessageBox::AcceptRole);
    };
    workspace.setTransferPrompts(std::move(prompts));
}

void WorkspaceView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Set before the files are looked at, so on the queue page the highlight can appear even for
    // files that would be refused.
    m_workspace.setDropTarget(true);
    // Keep following the drag so that leaving clears the highlight, but
    // offer the drop only where it would be taken.
    if (m_workspace.acceptsDrop(droppedUrls(event->mimeData())))
        event->acceptProposedAction();
    else
        event->accept(QRect());
}

void WorkspaceView::dragMoveEvent(QDragMoveEvent* event) {
    // Asked again on each move, since the answer may change while the drag is under way.
    if (m_workspace.acceptsDrop(droppedUrls(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void WorkspaceView::dragLeaveEvent(QDragLeaveEvent* event) {
    m_workspace.setDropTarget(false);
    event->accept();
}

void WorkspaceView::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the drop target has to be cleared here as
    // well.
    m_workspace.setDropTarget(false);
    if (m_workspace.drop(droppedUrls(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void WorkspaceView::showNotice() {
    const std::optional<QString>& notice = m_workspace.notice();
    if (!notice) {
        if (m_noticeBox)
            m_noticeBox->close();
        return;
    }
    // A notice that comes while the box is open replaces its text, so two notices do not stack up.
    if (m_noticeBox) {
        PlainMessage::setTexts(m_noticeBox, *notice);
        return;
    }
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(QStringLiteral("资料管理"));
    PlainMessage::setTexts(box, *notice);
    box->setStandardButtons(QMessageBox::NoButton);
    QPushButton* ok = box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // However the alert goes, the notice goes with it.
    connect(box, &QMessageBox::finished, &m_workspace, [this] { m_workspace.setNotice(std::nullopt); });
    m_noticeBox = box;
    box->open();
}

// Driven by the flag alone. New text for an open box arrives through the errorTextChanged handler
// in the constructor, so a box that is already up is left as it is.
void WorkspaceView::showErrorAlert() {
    if (!m_workspace.showError()) {
        if (m_errorBox)
            m_errorBox->close();
        return;
    }
    if (m_errorBox)
        return;
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("操作未完成"));
    PlainMessage::setTexts(box, m_workspace.errorText().value_or(QString()));
    box->setStandardButtons(QMessageBox::NoButton);
    QPushButton* ok = box->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    // Escape and the close button then act as the one button, and the handler below clears the
    // flag for them too.
    box->setEscapeButton(ok);
    connect(box, &QMessageBox::finished, &m_workspace, [this] { m_workspace.setShowError(false); });
    m_errorBox = box;
    box->open();
}

#include "moc_workspaceview.cpp"
