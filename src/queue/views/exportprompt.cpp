/*
 * Keeps at most one prompt open, in step with the host's flags: refresh() runs whenever the prompt
 * or error flag changes and opens or closes the box. The user's answer clears the prompt flag and,
 * if wanted, passes the receipt to the road for opening. The save panel works apart from this, as
 * a function the road calls with a proposed name and that answers through a callback with a URL or
 * nothing.
 */
#include "queue/views/exportprompt.h"

#include "look/filedialogs.h"
#include "look/plainmessage.h"
#include "queue/outputapplication.h"
#include "queue/queuehost.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

ExportPrompt::ExportPrompt(ExportRoad& road, QWidget* window)
    : QObject(window)
    , m_road(road)
    , m_window(window) {
    road.setFileChooser(saveDialog(window));
    QueueHost& host = road.host();
    connect(&host, &QueueHost::showExportPromptChanged, this, &ExportPrompt::refresh);
    connect(&host, &QueueHost::showErrorChanged, this, &ExportPrompt::refresh);
    refresh();
}

void ExportPrompt::refresh() {
    QueueHost& host = m_road.host();
    if (!host.showExportPrompt()) {
        // Closing does not count as a click on the open button, so the handler below opens no
        // file.
        if (m_box)
            m_box->close();
        return;
    }
    if (m_box || host.showError() || !host.receipt() || !m_window)
        return;
    // A copy, so the answer opens the file named in the text even if the host holds another
    // receipt by then.
    const ExportReceipt receipt = *host.receipt();
    auto* box = new QMessageBox(m_window->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(QStringLiteral("连续打印文件已生成"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("是否使用「") + OutputApplication::name(host.openingApp()) +
                 QStringLiteral("」打开「") + receipt.filename() +
                 QStringLiteral("」？打开后会保留 3 天切片日志。"));
    PlainMessage::wrapAnywhere(box);
    box->setStandardButtons(QMessageBox::NoButton);
    QPushButton* open = box->addButton(QStringLiteral("打开文件"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("稍后打开"), QMessageBox::RejectRole);
    box->setDefaultButton(open);
    // Esc and the window's close control then mean "later".
    box->setEscapeButton(later);
    connect(box, &QMessageBox::finished, this, [this, box, open, receipt] {
        // Read before the flag is cleared, because clearing it can run refresh(), which closes
        // this box.
        const bool opening = box->clickedButton() == open;
        m_road.host().setShowExportPrompt(false);
        if (opening)
            m_road.openExport(receipt);
    });
    m_box = box;
    box->open();
}

ExportRoad::FileChooser ExportPrompt::saveDialog(QWidget* window) {
    // The function may outlive the window, hence the guarded pointer; without a window the caller
    // still gets its answer, an empty one.
    QPointer<QWidget> parent(window);
    return [parent](const QString& proposed, std::function<void(std::optional<QUrl>)> chosen) {
        if (!parent) {
            chosen(std::nullopt);
            return;
        }
        auto* dialog = FileDialogs::create(parent->window(), QStringLiteral("导出连续打印文件"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("导出"));
        dialog->setNameFilter(FileDialogs::typeFilter(QStringLiteral("3mf")));
        dialog->setDefaultSuffix(QString());
        dialog->selectFile(proposed);
        // Exactly one answer, also when the window goes away with the panel.
        auto answer = std::make_shared<std::function<void(std::optional<QUrl>)>>(std::move(chosen));
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
            const QList<QUrl> files = dialog->selectedUrls();
            // The shared function is emptied before it is called, so the destroyed signal that
            // follows finds nothing left to call.
            if (auto give = std::exchange(*answer, nullptr))
                give(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QUrl>(files.first())
                                                                     : std::nullopt);
        });
        // Captures the answer alone: when this signal comes the dialog's own destructor has
        // already run, and its files can no longer be asked for.
        QObject::connect(dialog, &QObject::destroyed, [answer] {
            if (auto give = std::exchange(*answer, nullptr))
                give(std::nullopt);
        });
        dialog->open();
    };
}

#include "moc_exportprompt.cpp"
