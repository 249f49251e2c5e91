#pragma once

#include <QWidget>

class ExportRoad;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QStackedWidget;

// The export bar at the foot of the print queue page: the state of the
// window's last export (running, the file just written with a button that
// shows it in the file manager, or the kind of file an export makes) and
// the button "导出连续打印" (Ctrl+S) that starts one.
class ExportBar : public QWidget {
    Q_OBJECT
public:
    explicit ExportBar(ExportRoad& road, QWidget* parent = nullptr);

    QAbstractButton* exportButton() const { return m_exportButton; }
    QAbstractButton* revealButton() const { return m_revealButton; }
    // The status line as shown (before any eliding).
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ExportRoad& m_road;
    QStackedWidget* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_operation = nullptr;
    QWidget* m_exportedName = nullptr;
    QAbstractButton* m_revealButton = nullptr;
    QAbstractButton* m_exportButton = nullptr;
};
