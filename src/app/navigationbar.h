#pragma once

#include "app/page.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

// One page button of the navigation: the page's symbol and title, and on the
// queue's button the number of plates waiting. The current page's button is
// checked, tinted and drawn in the accent colour.
class PageButton : public QAbstractButton {
    Q_OBJECT
public:
    PageButton(WorkspacePage page, QWidget* parent = nullptr);

    WorkspacePage page() const { return m_page; }
    // The badge's number; no badge below 1.
    void setBadge(int count);
    int badge() const { return m_badge; }
    QString badgeText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    WorkspacePage m_page;
    int m_badge = 0;
};

// The row of the seven page buttons below the title bar.
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);

    void setCurrent(WorkspacePage page);
    void setQueueCount(int plates);
    PageButton* button(WorkspacePage page) const;

Q_SIGNALS:
    void pageClicked(WorkspacePage page);

private:
    QList<PageButton*> m_buttons;
};
