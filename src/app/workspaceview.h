#pragma once

#include "app/page.h"

#include <QPointer>
#include <QWidget>

class PageContext;
class PageRegistry;
class QBoxLayout;
class QMessageBox;
class NavigationBar;
class TitleBar;
class Workspace;

// The page frame of the main window over its Workspace: the title bar and
// navigation rows, the current page's view, a file drop target covering the
// whole window with its dashed highlight, and the window's alerts. The
// current page's view is built on entering the page and deleted on leaving
// it, together with the PageContext it was given.
class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    WorkspaceView(Workspace& workspace, const PageRegistry& pages, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    Workspace& workspace() const { return m_workspace; }
    QWidget* pageView() const { return m_pageView; }
    PageContext* pageContext() const { return m_context; }
    // Whether the dashed drop highlight is drawn now.
    bool highlightShown() const;
    // Title bar, navigation and page: disabled as a whole during a transfer.
    QWidget* content() const { return m_content; }
    TitleBar* titleBar() const { return m_titleBar; }
    NavigationBar* navigation() const { return m_navigation; }
    bool overlayShown() const;

    // The panels and confirmation of the package actions, as Qt dialogs.
    static void installTransferPrompts(Workspace& workspace, QWidget* window);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPage();
    QWidget* makePage(WorkspacePage page);
    void updateHighlight();
    void updateOverlay();
    void showNotice();
    void showErrorAlert();
    void showBinding();
    void showUnbinding();
    void showPendingPlan();

    Workspace& m_workspace;
    const PageRegistry& m_pages;
    QWidget* m_content = nullptr;
    TitleBar* m_titleBar = nullptr;
    NavigationBar* m_navigation = nullptr;
    QWidget* m_overlay = nullptr;
    QWidget* m_pageHost = nullptr;
    QBoxLayout* m_pageLayout = nullptr;
    QWidget* m_pageView = nullptr;
    PageContext* m_context = nullptr;
    QWidget* m_highlight = nullptr;
    QPointer<QMessageBox> m_noticeBox;
    QPointer<QMessageBox> m_errorBox;
    QPointer<QWidget> m_bindingSheet;
    QPointer<QMessageBox> m_unbindingBox;
    QPointer<QMessageBox> m_pendingPlanBox;
};
