#pragma once

#include "data/batchrecord.h"
#include "data/exportreceipt.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PrintHistoryStore;
class ProductionStore;
class SliceCatalogStore;

// Everything the model reaches outside itself; an absent member takes the
// process's own (the shared stores, the account's slice library, the
// default data root, the system clock). Without an opener every opening
// fails with the message of an unset application.
struct PrintHistoryServices {
    PrintHistoryStore* history = nullptr;
    ProductionStore* production = nullptr;
    std::function<SliceCatalogStore&(const QString& user)> library;
    QString dataRoot;
    std::function<QFuture<void>(const QUrl& file)> open;
    std::function<QDateTime()> now;
};

// The print log of one account as its page shows it: the receipts of the
// exports opened during the last three days, newest opening first, with the
// plate previews filled in from the batch records and the slice library
// where a receipt lacks them. Main thread only; every store call continues
// on the main thread with the model as context.
class PrintHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Services = PrintHistoryServices;

    enum Role { SummaryRole = Qt::UserRole + 1, TimesRole, PrintedRole, IdRole };

    explicit PrintHistoryModel(QString user, Services services = {}, QObject* parent = nullptr);

    const QString& user() const { return m_user; }
    const std::vector<ExportReceipt>& records() const { return m_records; }
    const std::optional<QString>& error() const { return m_error; }
    // True until the first reload has ended, whatever its outcome.
    bool loading() const { return m_loading; }
    // A reload is running.
    bool reloading() const { return m_reload != nullptr; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Reads the log again and fills in missing previews. A call while a
    // reload runs returns that reload's future. Never fails: a failure goes
    // to `error`, and the records shown stay as they were.
    QFuture<void> reload();
    // Marks the receipt printed now; on success the list becomes the store's
    // answer and `error` is cleared. Never fails.
    QFuture<void> markPrinted(const QUuid& id);
    // Opens the receipt's file with the operator's application: the archived
    // copy when there is one, else the exported path. Never fails.
    QFuture<void> open(const ExportReceipt& receipt);

    // The decoded preview for a receipt item's data, scaled to fit the
    // preview box at twice its size; a null image when the data does not
    // decode. Decoded off the main thread, once per reload.
    QImage preview(const QByteArray& data) const;

    // The file an opening hands over, or none when the receipt points at
    // something that is no 3MF file. `liveFolder` is the account's live data.
    // Throws PlateError, naming the file, when the copy to open could not be
    // looked at for the moment.
    static std::optional<QString> fileToOpen(const ExportReceipt& receipt, const QString& liveFolder);

    // "MM-dd HH:mm" in Asia/Shanghai time (the system's zone when that one is
    // unknown).
    static QString stamp(const QDateTime& time);
    static QString stamp(double referenceSeconds);

    // The texts of a row and of an item card.
    static QString summary(const ExportReceipt& receipt);
    static QStringList times(const ExportReceipt& receipt);
    static QString itemDetail(const ExportReceipt::Item& item);
    QString emptyText() const;
    // The last reload could not read the log, or the book its previews
    // need: while no receipt is shown, that error stands in the empty
    // state's place, and nothing claims the log is empty.
    bool unread() const { return m_unread; }
    std::optional<QString> emptyError() const;
    // The error line under the list: `error`, unless the empty state says it.
    std::optional<QString> errorLine() const;

    // The preview box of an item card, in device-independent pixels.
    static constexpr int previewWidth = 132;
    static constexpr int previewHeight = 82;

Q_SIGNALS:
    void recordsChanged();
    void errorChanged();
    void loadingChanged();
    void unreadChanged();

private:
    using Receipts = std::vector<ExportReceipt>;
    using Done = std::shared_ptr<QPromise<void>>;

    void fillPreviews(Receipts list, const std::vector<BatchRecord>& batches, const Done& done);
    // Decodes the previews not decoded yet, shows `list`, then calls `then`.
    void publish(Receipts list, std::function<void()> then);
    void endReload(const Done& done);

    void setRecords(Receipts records, QHash<QByteArray, QImage> previews);
    void setError(std::optional<QString> error);
    void setLoading(bool loading);
    void setUnread(bool unread);

    PrintHistoryStore& history() const;
    ProductionStore& production() const;
    SliceCatalogStore& library() const;
    QDateTime now() const;

    QString m_user;
    Services m_services;

    Receipts m_records;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_unread = false;
    QHash<QByteArray, QImage> m_previews;
    Done m_reload;
};
