#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/slicelibrary.h"
#include "data/workpackage.h"
#include "support/threemfbuilder.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The test program started again with this first argument does one piece of
// the account's work and ends itself with SIGKILL at the named point, as a
// crash or a kill would end the workbench there.
const QString childFlag = QStringLiteral("--interrupted-work");

// Survived the point where it should have ended.
constexpr int notKilled = 3;

[[noreturn]] void killSelf() {
    ::kill(::getpid(), SIGKILL);
    ::_exit(notKilled);
}

QString exportPoint(WorkPackage::ExportStep step) {
    return step == WorkPackage::ExportStep::Copied ? QStringLiteral("copied") : QStringLiteral("packed");
}

QString restorePoint(WorkPackage::RestoreStep step) {
    switch (step) {
    case WorkPackage::RestoreStep::Unpacking:
        return QStringLiteral("unpacking");
    case WorkPackage::RestoreStep::Checked:
        return QStringLiteral("checked");
    case WorkPackage::RestoreStep::Exchanged:
        return QStringLiteral("exchanged");
    case WorkPackage::RestoreStep::SetAside:
        return QStringLiteral("set aside");
    }
    return QString();
}

AccountFiles::Background atOnce() {
    return [](const std::function<void()>& work) { work(); };
}

// transfer <base> <user> <source or destination> <importing 0|1> <point>
// import <library root> <decisions> <file>...
int runChild(const QStringList& arguments) {
    const QString mode = arguments.value(0);
    if (mode == QLatin1String("transfer") && arguments.size() == 6) {
        const AccountFiles files(arguments[2], arguments[1]);
        const auto lease = files.prepare(false, atOnce());
        SliceLibrary library(files.library());
        const QString point = arguments[5];
        WorkPackage::Steps steps;
        steps.exported = [point](WorkPackage::ExportStep step) {
            if (exportPoint(step) == point)
                killSelf();
        };
        steps.restored = [point](WorkPackage::RestoreStep step) {
            if (restorePoint(step) == point)
                killSelf();
        };
        try {
            library.transfer(QUrl::fromLocalFile(arguments[3]), files, arguments[4] == QLatin1String("1"),
                             steps);
        } catch (const PlateError& error) {
            std::fputs(error.what(), stderr);
        }
        return notKilled;
    }
    if (mode == QLatin1String("import") && arguments.size() > 3) {
        SliceLibrary library(arguments[1]);
        const qsizetype decisions = arguments[2].toInt();
        library.setImportObserver([decisions](qsizetype decided) {
            if (decided == decisions)
                killSelf();
        });
        QList<QUrl> urls;
        for (const QString& file : arguments.mid(3))
            urls << QUrl::fromLocalFile(file);
        try {
            library.importFiles(urls, false, std::nullopt, std::nullopt);
        } catch (const PlateError& error) {
            std::fputs(error.what(), stderr);
        }
        return notKilled;
    }
    return 2;
}

// Runs the child; whether it ended by its own SIGKILL.
bool killedChild(const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{childFlag} + arguments);
    if (!child.waitForFinished(300000))
        return false;
    return child.exitStatus() == QProcess::CrashExit;
}

QStringList entriesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Relative path -> content of every file under `root` (folders as "/").
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        found[relative] = QFileInfo(path).isDir() ? QByteArray("/") : FileHelpers::readAll(path);
    }
    return found;
}

QString makeSlice(const QString& path, int seconds) {
    QDir().mkpath(QFileInfo(path).path());
    ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(1);
    plate.prediction = QString::number(seconds);
    return ThreeMf::Builder().plate(plate).write(path);
}

// An opened account whose library holds slices, with a products file.
struct Account {
    QTemporaryDir dir;
    AccountFiles files{QStringLiteral("Alice"), dir.path() + QStringLiteral("/Zarvo")};

    explicit Account(int slices = 2) {
        const auto lease = files.prepare(false, atOnce());
        SliceLibrary library(files.library());
        QList<QUrl> urls;
        for (int n = 1; n <= slices; ++n)
            urls << QUrl::fromLocalFile(makeSlice(dir.path() + QStringLiteral("/in/s%1.3mf").arg(n), n));
        library.importFiles(urls, false, std::nullopt, std::nullopt);
        FileHelpers::writeAtomically(files.current() + QStringLiteral("/products.json"),
                                     R"({"products":[],"plans":[]})");
    }

    QStringList libraryFolders() const { return entriesIn(files.library() + QStringLiteral("/Files")); }
};

} // namespace

// The workbench ended (a crash, a kill) in the middle of the account's work:
// once the account is opened again, nothing is left that looks like data but
// is not, and the data itself is whole.
class InterruptedWorkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A set-aside copy is restored through a package of its own, built in
    // the account folder.
    void restoreOfASetAsideCopy_data() {
        QTest::addColumn<QString>("point");
        QTest::newRow("copying the copy") << "copied";
        QTest::newRow("package built") << "packed";
        QTest::newRow("unpacking") << "unpacking";
        QTest::newRow("checked") << "checked";
    }

    void restoreOfASetAsideCopy() {
        QFETCH(QString, point);
        Account account;
        const QString copyName = QStringLiteral("恢复前-") + Json::uuidText(QUuid::createUuid());
        const QString copy = account.files.home() + QLatin1Char('/') + copyName;
        FileHelpers::copyTree(account.files.current(), copy);
        FileHelpers::writeAtomically(account.files.current() + QStringLiteral("/products.json"),
                                     R"({"products":[],"plans":[],"batches":[]})");
        const auto live = snapshot(account.files.current());
        const auto kept = snapshot(copy);

        QVERIFY(killedChild({QStringLiteral("transfer"), account.files.base, account.files.user, copy,
                             QStringLiteral("1"), point}));
        QVERIFY(entriesIn(account.files.home()).size() > 3); // the work is still there

        const auto lease = account.files.prepare(false, atOnce());
        QCOMPARE(entriesIn(account.files.home()), (QStringList{".open", "Current", copyName}));
        QCOMPARE(snapshot(account.files.current()), live);
        QCOMPARE(snapshot(copy), kept);
    }

    // A package is built in a work folder beside its destination.
    void packageExport_data() {
        QTest::addColumn<QString>("point");
        QTest::newRow("members copied") << "copied";
        QTest::newRow("package built") << "packed";
    }

    void packageExport() {
        QFETCH(QString, point);
        Account account;
        QTemporaryDir out;
        const QString destination = out.path() + QStringLiteral("/资料.zarvo");
        const auto live = snapshot(account.files.current());

        QVERIFY(killedChild({QStringLiteral("transfer"), account.files.base, account.files.user, destination,
                             QStringLiteral("0"), point}));
        QCOMPARE(entriesIn(out.path()).size(), 1); // the work folder

        const auto lease = account.files.prepare(false, atOnce());
        QCOMPARE(entriesIn(out.path()), QStringList());
        QCOMPARE(entriesIn(account.files.home()), (QStringList{".open", "Current"}));
        QCOMPARE(snapshot(account.files.current()), live);
    }

    // An import copies files into entry folders before the catalogue names
    // them; the catalogue itself is written once at the end.
    void libraryImport() {
        Account account;
        const QStringList before = account.libraryFolders();
        const QByteArray index =
            FileHelpers::readAll(account.files.library() + QStringLiteral("/index.json"));
        const auto entries = snapshot(account.files.library() + QStringLiteral("/Files"));
        QStringList arguments{QStringLiteral("import"), account.files.library(), QStringLiteral("5")};
        for (int n = 1; n <= 16; ++n)
            arguments << makeSlice(account.dir.path() + QStringLiteral("/more/m%1.3mf").arg(n), 100 + n);

        QVERIFY(killedChild(arguments));
        QVERIFY(account.libraryFolders().size() >= before.size() + 5);

        SliceLibrary library(account.files.library());
        QCOMPARE(library.read(), Json::decodeDocument<SliceCatalog>(index));
        QCOMPARE(FileHelpers::readAll(account.files.library() + QStringLiteral("/index.json")), index);
        QCOMPARE(account.libraryFolders(), before);
        QCOMPARE(snapshot(account.files.library() + QStringLiteral("/Files")), entries);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments[1] == childFlag)
        return runChild(arguments.mid(2));
    InterruptedWorkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_interruptedwork.moc"
