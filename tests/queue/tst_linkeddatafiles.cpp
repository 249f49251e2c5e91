#include "data/exportreceipt.h"
#include "data/filehelpers.h"
#include "data/referencedate.h"
#include "queuefixture.h"
#include "support/asynctest.h"
#include "support/testsupport.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Entry {
    bool link = false;
    QString target; // where a link points, as written
    ino_t inode = 0;
};

Entry entryAt(const QString& path) {
    Entry entry;
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        return entry;
    entry.inode = info.st_ino;
    entry.link = S_ISLNK(info.st_mode);
    if (entry.link) {
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
        target.truncate(std::max<ssize_t>(length, 0));
        entry.target = QFile::decodeName(target);
    }
    return entry;
}

ino_t inodeOf(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// An operator may keep a data file elsewhere and leave a symbolic link in
// its place. Every data file of the account follows one rule for that: a
// link to a regular file is read, and saving replaces the file it leads to
// in one step while the link stays; a link that leads nowhere is refused by
// the read and by the save alike, and what it points at is never created.
class LinkedDataFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;

private Q_SLOTS:
    void init() { f = std::make_unique<QueueFixture>(); }
    void cleanup() { f.reset(); }

    void linkedFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("leadsToAFile");
        QTest::addColumn<bool>("longName"); // the target's name as long as names go
        for (const QString file : {"queue.json", "products.json", "history.json", "Library/index.json"}) {
            QTest::newRow(qPrintable(file + QStringLiteral(" · link to a file"))) << file << true << false;
            QTest::newRow(qPrintable(file + QStringLiteral(" · link to a file of a 245-byte name")))
                << file << true << true;
            QTest::newRow(qPrintable(file + QStringLiteral(" · link to nothing"))) << file << false << false;
        }
    }

    void linkedFile() {
        QFETCH(QString, file);
        QFETCH(bool, leadsToAFile);
        QFETCH(bool, longName);
        const QString user = f->user;
        SliceCatalogStore& library = f->library(user);
        const QUuid slice = f->importToLibrary({f->makeSlice(QStringLiteral("甲.3mf"))}).front();
        const QString path = f->current() + QLatin1Char('/') + file;
        const QString folder = QFileInfo(path).path();
        // The data lies beside the link, under a name of its own.
        QString targetName = QStringLiteral("kept-") + QFileInfo(path).fileName();
        if (longName)
            targetName = targetName.leftJustified(245, QLatin1Char('x'));
        const QString target = folder + QLatin1Char('/') + targetName;

        ExportReceipt receipt(QUuid::createUuid(), QStringLiteral("/out/a.gcode.3mf"),
                              ReferenceDate::fromDateTime(f->now.addSecs(-3600)),
                              QStringLiteral("电控 RZT01"), 1,
                              {ExportReceipt::Item(1, QStringLiteral("a.3mf"), 1, 2)});
        receipt.openedAt = receipt.generatedAt;
        ProductionBook book;
        book.plans.push_back(QueueFixture::plan({QueueFixture::run(slice, 1, 2)}));
        QByteArray saved;
        if (file == QLatin1String("queue.json"))
            saved = Json::encodeDocument(QueueDraft({{slice, 1, 2}}, SwapOptions()), QJsonDocument::Compact);
        else if (file == QLatin1String("products.json"))
            saved = Json::encodeDocument(book, QJsonDocument::Compact);
        else if (file == QLatin1String("history.json"))
            saved = Json::encodeDocument(std::vector<ExportReceipt>{receipt}, QJsonDocument::Compact);
        else
            saved = bytesOf(path);
        QFile::remove(path);
        if (leadsToAFile)
            FileHelpers::writeAtomically(target, saved);
        QVERIFY(QFile::link(targetName, path));
        AsyncTest::waitFor(library.invalidate());
        const ino_t targetBefore = inodeOf(target);

        // The read.
        const QString unreadable = QStringLiteral("无法读取：") + path + QStringLiteral(" 不是普通文件。");
        const QString unsaved = QStringLiteral("无法保存：") + path + QStringLiteral(" 不是普通文件。");
        QString readFailure;
        if (file == QLatin1String("queue.json")) {
            QVERIFY(f->restore());
            f->settle();
            if (leadsToAFile) {
                QCOMPARE(f->queue().draft().rows, (std::vector<QueueDraft::Row>{{slice, 1, 2}}));
                QVERIFY(!f->workspace->showError());
            } else {
                QCOMPARE(f->queue().rowCount(), 0);
                readFailure = f->workspace->errorText().value_or(QString()).section(QLatin1Char('\n'), 0, 0);
            }
        } else if (file == QLatin1String("products.json")) {
            ProductionBook read;
            readFailure =
                TestSupport::failure([&] { read = AsyncTest::finished(f->production->read(user)).result(); });
            if (leadsToAFile)
                QCOMPARE(read, book);
        } else if (file == QLatin1String("history.json")) {
            std::vector<ExportReceipt> read;
            readFailure = TestSupport::failure(
                [&] { read = AsyncTest::finished(f->history->list(user, f->now)).result(); });
            if (leadsToAFile)
                QCOMPARE(read, std::vector<ExportReceipt>{receipt});
        } else {
            SliceCatalog read;
            readFailure = TestSupport::failure([&] { read = AsyncTest::finished(library.read()).result(); });
            if (leadsToAFile)
                QCOMPARE(read, Json::decodeDocument<SliceCatalog>(saved));
        }
        QCOMPARE(readFailure, leadsToAFile ? QString() : unreadable);

        // A change saved after it.
        QString saveFailure;
        if (file == QLatin1String("queue.json")) {
            if (leadsToAFile)
                f->queue().setCopies(f->queue().plates()[0].id(), 1);
            else
                f->queue().appendToQueue({f->plateOf(slice, 1)});
            f->settle();
        } else if (file == QLatin1String("products.json")) {
            book.plans.front().printer = QStringLiteral("二号机");
            saveFailure = TestSupport::failure(
                [&] { AsyncTest::finished(f->production->write(book, user)).waitForFinished(); });
        } else if (file == QLatin1String("history.json")) {
            ExportReceipt second = receipt;
            second.id = QUuid::createUuid();
            saveFailure = TestSupport::failure(
                [&] { AsyncTest::finished(f->history->recordOpen(second, user, f->now)).waitForFinished(); });
        } else {
            saveFailure = TestSupport::failure([&] {
                AsyncTest::finished(library.saveCategory(std::nullopt, QStringLiteral("新分类")))
                    .waitForFinished();
            });
        }

        if (!leadsToAFile) {
            // Nothing was made where the link points.
            QVERIFY(!FileHelpers::look(target).there());
            if (file == QLatin1String("queue.json")) {
                // The link was set aside with the failed read; the queue
                // saves to a file of its own again.
                QVERIFY(!entryAt(path).link);
                QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slice, 1, 1}}));
            } else {
                // products.json is written without a read; the others read
                // first and fail there.
                QCOMPARE(saveFailure, file == QLatin1String("products.json") ? unsaved : unreadable);
                QCOMPARE(entryAt(path).target, targetName);
            }
            return;
        }

        QCOMPARE(saveFailure, QString());
        // The link still leads where it did; the file there was replaced
        // whole, by a rename, and holds the change.
        QVERIFY(entryAt(path).link);
        QCOMPARE(entryAt(path).target, targetName);
        QVERIFY(inodeOf(target) != targetBefore);
        const QByteArray now = bytesOf(target);
        if (file == QLatin1String("queue.json"))
            QCOMPARE(Json::decodeDocument<QueueDraft>(now).rows,
                     (std::vector<QueueDraft::Row>{{slice, 1, 3}}));
        else if (file == QLatin1String("products.json"))
            QCOMPARE(Json::decodeDocument<ProductionBook>(now), book);
        else if (file == QLatin1String("history.json"))
            QCOMPARE(Json::decodeDocument<std::vector<ExportReceipt>>(now).size(), size_t(2));
        else
            QCOMPARE(Json::decodeDocument<SliceCatalog>(now).categories.size(), size_t(1));
        // No work file was left beside either of them.
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : names)
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    }
};

QTEST_MAIN(LinkedDataFilesTest)
#include "tst_linkeddatafiles.moc"
