#pragma once

#include <QWidget>

class QLabel;

// The heading at the top of a page: a large semibold title over a line of
// secondary detail. The detail line keeps its place when it is empty, so
// pages do not jump when it fills in.
class ProductionHeading : public QWidget {
    Q_OBJECT
public:
    explicit ProductionHeading(const QString& title = QString(), const QString& detail = QString(),
                               QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;
    void setTitle(const QString& title);
    void setDetail(const QString& detail);

private:
    QLabel* m_title;
    QLabel* m_detail;
};
