#pragma once

#include <QMainWindow>

// The one window of the program, "打印工作台".
class WorkbenchWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit WorkbenchWindow(QWidget* parent = nullptr);
};
