#include "app/workspaceview.h"

#include "account/appsession.h"
#include "app/pageregistry.h"
#include "app/queue/printqueue.h"
#include "app/workspace.h"
#include "data/productionmodel.h"
#include "look/pagecontext.h"
#include "look/palette.h"

#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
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
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("dropHighlight"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::accent(), 3);
        pen.setDashPattern({9.0 / 3, 6.0 / 3});
        painter.setPen(pen);
        // Inset 8 from the window edges, the line drawn inside that edge.
        const QRectF shape = QRectF(rect()).adjusted(8 + 1.5, 8 + 1.5, -8 - 1.5, -8 - 1.5);
        painter.drawRoundedRect(shape, 18 - 1.5, 18 - 1.5);
    }
};

QList<QUrl> droppedUrls(const QMimeData* data) {
    return data && data->hasUrls() ? data->urls() : QList<QUrl>();
}

} // namespace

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

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    layout->addWidget(m_titleBar);

    m_navigation = new QWidget(this);
    m_navigation->setObjectName(QStringLiteral("navigation"));
    auto* navigation = new QHBoxLayout(m_navigation);
    navigation->setContentsMargins(18, 8, 18, 8);
    navigation->setSpacing(6);
    for (WorkspacePage page : WorkspacePages::all()) {
        auto* button = new QPushButton(WorkspacePages::rawValue(page), m_navigation);
        button->setCheckable(true);
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this, page] {
            m_workspace.setDropTarget(false);
            m_workspace.setPage(page);
            updateNavigation();
        });
        navigation->addWidget(button);
        m_pageButtons.append(button);
    }
    navigation->addStretch(1);
    layout->addWidget(m_navigation);

    m_pageHost = new QWidget(this);
    m_pageHost->setObjectName(QStringLiteral("pageHost"));
    m_pageLayout = new QVBoxLayout(m_pageHost);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(0);
    layout->addWidget(m_pageHost, 1);

    m_highlight = new DropHighlight(this);
    m_highlight->hide();

    connect(&m_workspace, &Workspace::pageChanged, this, [this] {
        buildPage();
        updateNavigation();
        updateHighlight();
    });
    connect(&m_workspace, &Workspace::dropTargetChanged, this, &WorkspaceView::updateHighlight);
    connect(&m_workspace, &Workspace::busyChanged, this, &WorkspaceView::updateHighlight);
    connect(&m_workspace, &Workspace::noticeChanged, this, &WorkspaceView::showNotice);
    connect(&m_workspace, &Workspace::showErrorChanged, this, &WorkspaceView::showErrorAlert);
    connect(&m_workspace, &Workspace::errorTextChanged, this, [this] {
        if (m_errorBox)
            m_errorBox->setText(m_workspace.errorText().value_or(QString()));
    });

    buildPage();
    updateNavigation();
}

WorkspaceView::~WorkspaceView() {
    // The page goes before the context it may still hold on to.
    delete m_pageView;
    delete m_context;
}

bool WorkspaceView::highlightShown() const {
    return !m_highlight->isHidden();
}

void WorkspaceView::buildPage() {
    delete m_pageView;
    m_pageView = nullptr;
    delete m_context;
    m_context = nullptr;
    m_pageView = makePage(m_workspace.page());
    m_pageLayout->addWidget(m_pageView);
    m_highlight->raise();
}

QWidget* WorkspaceView::makePage(WorkspacePage page) {
    const PageRegistry::Factory factory = m_pages.factory(page);
    if (!factory) {
        auto* empty = new QWidget(m_pageHost);
        empty->setObjectName(QStringLiteral("emptyPage"));
        return empty;
    }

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

    const auto& ticket = workspace.account().ticket();
    m_context =
        new PageContext(workspace.account(), workspace.monitor(), workspace.production(), workspace.user(),
                        ticket ? ticket->user : QString(), std::move(callbacks), this);
    PageContext* context = m_context;
    const auto syncQueue = [context, &queue] {
        context->setQueueTiming(queue.queueTiming());
        context->setTotalPlates(queue.totalPlates());
        context->notifyQueuedCountsChanged();
    };
    syncQueue();
    context->setUnbinding(workspace.unbinding());
    context->setAddingLibraryItem(queue.addingLibraryItem());
    context->setRequestedProduct(workspace.requestedProduct());
    connect(&queue, &PrintQueue::platesChanged, context, syncQueue);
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
    connect(context, &PageContext::requestedProductChanged, &workspace,
            [context, &workspace] { workspace.setRequestedProduct(context->requestedProduct()); });

    QWidget* view = factory(*context, m_pageHost);
    if (!view)
        view = new QWidget(m_pageHost);
    view->setParent(m_pageHost);
    return view;
}

void WorkspaceView::updateNavigation() {
    const auto& pages = WorkspacePages::all();
    for (int i = 0; i < m_pageButtons.size(); ++i)
        m_pageButtons[i]->setChecked(pages[static_cast<std::size_t>(i)] == m_workspace.page());
}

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
    m_highlight->setGeometry(rect());
}

void WorkspaceView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    m_workspace.setDropTarget(true);
    // Keep following the drag so that leaving clears the highlight, but
    // offer the drop only where it would be taken.
    if (m_workspace.acceptsDrop(droppedUrls(event->mimeData())))
        event->acceptProposedAction();
    else
        event->accept(QRect());
}

void WorkspaceView::dragMoveEvent(QDragMoveEvent* event) {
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
    if (m_noticeBox) {
        m_noticeBox->setText(*notice);
        return;
    }
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(QStringLiteral("资料管理"));
    box->setText(*notice);
    box->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::NoButton);
    QPushButton* ok = box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // However the alert goes, the notice goes with it.
    connect(box, &QMessageBox::finished, &m_workspace, [this] { m_workspace.setNotice(std::nullopt); });
    m_noticeBox = box;
    box->open();
}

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
    box->setText(m_workspace.errorText().value_or(QString()));
    box->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::NoButton);
    QPushButton* ok = box->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    connect(box, &QMessageBox::finished, &m_workspace, [this] { m_workspace.setShowError(false); });
    m_errorBox = box;
    box->open();
}
