#pragma once

#include <QImage>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class Workspace;

// The main window's top row: the maker's logo, the window's title, the
// account menu and the chip naming the printer model the workbench serves.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(Workspace& workspace, std::optional<QImage> logo, QWidget* parent = nullptr);

    QToolButton* accountButton() const { return m_account; }
    QMenu* accountMenu() const { return m_menu; }
    // Fills the menu from the window's state now, as opening it does.
    void rebuildMenu();

private:
    void updateAccount();

    Workspace& m_workspace;
    QLabel* m_logo = nullptr;
    QToolButton* m_account = nullptr;
    QMenu* m_menu = nullptr;
};
