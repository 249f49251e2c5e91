#include "app/workbenchwindow.h"

#include <QLabel>

WorkbenchWindow::WorkbenchWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("workbench"));
    setWindowTitle(QStringLiteral("打印工作台"));
    setMinimumSize(900, 660);
    resize(1080, 745);
    auto* placeholder = new QLabel(QStringLiteral("打印工作台"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}
