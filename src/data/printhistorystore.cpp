#include "data/printhistorystore.h"

#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/referencedate.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

using Receipts = std::vector<ExportReceipt>;

// The log's own file named in a failure the helpers give the reason of.
Receipts readReceipts(const QString& path) {
    QByteArray bytes;
    try {
        bytes = FileHelpers::readAll(path);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法读取打印记录 %1").arg(path));
    }
    return Json::decodeDocument<Receipts>(bytes);
}

void writeReceipts(const QString& path, const QByteArray& bytes) {
    try {
        FileHelpers::writeAtomically(path, bytes);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法保存打印记录 %1").arg(path));
    }
}

QByteArray encoded(const Receipts& receipts) {
    return Json::encodeDocument(receipts, QJsonDocument::Compact);
}

// Keeps the live receipts in their order; true when any was dropped.
bool keepLive(Receipts& receipts, const QDateTime& now) {
    const auto before = receipts.size();
    std::erase_if(receipts,
                  [&](const ExportReceipt& receipt) { return !PrintHistoryStore::isLive(receipt, now); });
    return receipts.size() != before;
}

} // namespace

PrintHistoryStore::PrintHistoryStore(QString root, bool scoped)
    : m_root(std::move(root))
    , m_scoped(scoped) {}

PrintHistoryStore::~PrintHistoryStore() {
    m_executor.waitForDone();
}

PrintHistoryStore& PrintHistoryStore::shared() {
    static PrintHistoryStore store(AccountFiles::defaultBase(), true);
    return store;
}

bool PrintHistoryStore::isLive(const ExportReceipt& receipt, const QDateTime& now) {
    if (!receipt.openedAt)
        return false;
    return ReferenceDate::milliseconds(*receipt.openedAt) + qint64(retention) * 1000 >
           ReferenceDate::milliseconds(now);
}

QFuture<std::vector<ExportReceipt>> PrintHistoryStore::list(const QString& user, const QDateTime& now) {
    return m_executor.run([this, user, now] { return listNow(user, now); });
}

QFuture<void> PrintHistoryStore::recordOpen(const ExportReceipt& receipt, const QString& user,
                                            const QDateTime& at) {
    return m_executor.run([this, receipt, user, at] { recordOpenNow(receipt, user, at); });
}

QFuture<std::vector<ExportReceipt>> PrintHistoryStore::markPrinted(const QUuid& id, const QString& user,
                                                                   const QDateTime& at) {
    return m_executor.run([this, id, user, at] { return markPrintedNow(id, user, at); });
}

QFuture<void> PrintHistoryStore::purgeExpired(const QDateTime& now) {
    return m_executor.run([this, now] { purgeExpiredNow(now); });
}

std::vector<ExportReceipt> PrintHistoryStore::listNow(const QString& user, const QDateTime& now) {
    const QString path = url(user);
    // A link that leads nowhere is still an entry: reading it fails rather
    // than a later write going through it. A log that cannot be looked at
    // for the moment fails the same way, so no new receipt replaces it.
    if (!FileHelpers::isThere(path, QStringLiteral("无法读取打印记录 %1").arg(path)))
        return {};
    Receipts receipts = readReceipts(path);
    // Rewriting only when something went keeps a quiet log's file untouched.
    if (keepLive(receipts, now))
        write(receipts, user);
    return receipts;
}

void PrintHistoryStore::recordOpenNow(const ExportReceipt& receipt, const QString& user,
                                      const QDateTime& at) {
    Receipts receipts = listNow(user, at);
    ExportReceipt opened = receipt;
    opened.openedAt = ReferenceDate::fromDateTime(at);
    std::erase_if(receipts, [&](const ExportReceipt& stored) { return stored.id == opened.id; });
    receipts.insert(receipts.begin(), opened);
    write(receipts, user);
}

std::vector<ExportReceipt> PrintHistoryStore::markPrintedNow(const QUuid& id, const QString& user,
                                                             const QDateTime& at) {
    Receipts receipts = listNow(user, at);
    const auto found = std::find_if(receipts.begin(), receipts.end(),
                                    [&](const ExportReceipt& stored) { return stored.id == id; });
    if (found == receipts.end())
        throw PlateError(QStringLiteral("这条打印记录已过期。"));
    found->printedAt = ReferenceDate::fromDateTime(at);
    write(receipts, user);
    return receipts;
}

void PrintHistoryStore::purgeExpiredNow(const QDateTime& now) {
    if (!FileHelpers::isThere(m_root, QStringLiteral("无法读取打印记录 %1").arg(m_root)))
        return;
    static const QRegularExpression perUser(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{64}\\.json")));
    for (const QString& name : FileHelpers::listFolder(m_root)) {
        const QString path = m_root + QLatin1Char('/') + name;
        if (!perUser.match(name).hasMatch())
            continue;
        // A log that cannot be looked at for the moment stops the purge, as
        // one that cannot be read does.
        if (!FileHelpers::isThere(path, QStringLiteral("无法读取打印记录 %1").arg(path)) ||
            !FileHelpers::isRegularFile(path))
            continue;
        Receipts receipts = readReceipts(path);
        if (keepLive(receipts, now))
            writeReceipts(path, encoded(receipts));
    }
}

QString PrintHistoryStore::url(const QString& user) const {
    // Scoped files are found under this store's own root, never under the
    // default one, so a store over another root leaves the user's data alone.
    const AccountFiles files(user, m_root);
    if (m_scoped)
        return files.current() + QStringLiteral("/history.json");
    return m_root + QLatin1Char('/') + files.key() + QStringLiteral(".json");
}

void PrintHistoryStore::write(const std::vector<ExportReceipt>& receipts, const QString& user) {
    const QByteArray bytes = encoded(receipts);
    const QString path = url(user);
    try {
        FileHelpers::makeFolders(m_root, 0700);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法保存打印记录 %1").arg(path));
    }
    writeReceipts(path, bytes);
}
