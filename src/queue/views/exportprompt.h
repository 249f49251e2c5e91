#pragma once

#include "queue/exportroad.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QWidget;

// The window's two dialogs of the export road: the save panel, handed to
// the road as its file chooser, and the prompt "连续打印文件已生成" shown
// while the host asks for it. When the error alert is also due, the
// prompt waits until that alert is closed.
class ExportPrompt : public QObject {
    Q_OBJECT
public:
    ExportPrompt(ExportRoad& road, QWidget* window);

    // The open prompt, if any.
    QMessageBox* box() const { return m_box; }

    // The save panel over `window`: "导出连续打印文件", accept label "导出",
    // 3MF files, the proposed name, no suffix added.
    static ExportRoad::FileChooser saveDialog(QWidget* window);

private:
    void refresh();

    ExportRoad& m_road;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_box;
};
