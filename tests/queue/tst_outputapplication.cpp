/*
 * Tests how OutputApplication names, lists and starts the program that opens an exported file,
 * using real desktop entries in a temporary folder. main builds that desktop and points the XDG
 * variables at it before the tests run. The entries start a shell script that writes its arguments
 * to a record file, which launched reads back. init deletes the record, so its presence tells
 * whether the current case started a program. The same binary also serves as the child process for
 * a desktop without applications, which main recognises by its arguments.
 */
#include "composer/platerror.h"
#include "queue/outputapplication.h"
#include "support/asynctest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

using AsyncTest::failureOf;
using AsyncTest::waitFor;

namespace {

const QString recorderID = QStringLiteral("zarvo-recorder.desktop");
const QString recorderName = QStringLiteral("切片记录器");

// A failure ends the process, as this also runs from main before a test could report it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A desktop of its own under `root`: a mime package that makes "*.3mf" a
// model/3mf file and, with `withApps`, a visible recorder application as the
// default for that type plus a hidden one. GIO reads these variables at its
// first call, so this runs before anything else of the test.
void makeDesktop(const QString& root, bool withApps) {
    const QString data = root + QStringLiteral("/data");
    // The package gives a glob and no content pattern, so the type follows from the file name and
    // exportedFile needs no real 3MF content.
    writeFile(data + QStringLiteral("/mime/packages/zarvo-test.xml"),
              "<?xml version=\"1.0\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"model/3mf\"><comment>3MF</comment><glob pattern=\"*.3mf\"/></mime-type>\n"
              "</mime-info>\n");
    // The package takes effect only once compiled into the mime database, so this follows the
    // write. No application object exists yet; waitForFinished works without an event loop.
    QProcess update;
    update.setStandardInputFile(QProcess::nullDevice());
    update.start(QStringLiteral("update-mime-database"), {data + QStringLiteral("/mime")});
    if (!update.waitForFinished(60000) || update.exitCode() != 0)
        qFatal("update-mime-database failed");
    if (withApps) {
        // Records every argument it was started with, NUL-separated, then
        // moves the record into place so a reader never sees half of it.
        const QString recorder = root + QStringLiteral("/recorder");
        // printf repeats its format for each argument, and the quoted "$@" keeps an argument with
        // spaces whole.
        writeFile(recorder, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + root.toUtf8() +
                                "/launched.part\"\nmv \"" + root.toUtf8() + "/launched.part\" \"" +
                                root.toUtf8() + "/launched\"\n");
        QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // %f hands over one local path, not a URL, so the record can be compared with the plain
        // path.
        writeFile(data + QStringLiteral("/applications/") + recorderID,
                  "[Desktop Entry]\nType=Application\nName=" + recorderName.toUtf8() +
                      "\nExec=" + recorder.toUtf8() + " %f\nMimeType=model/3mf;\n");
        // Claims the same type as the recorder, so NoDisplay is what has to keep it out of
        // installed().
        writeFile(data + QStringLiteral("/applications/zarvo-hidden.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\nExec=" +
                      recorder.toUtf8() + " %f\nMimeType=model/3mf;\n");
        writeFile(root + QStringLiteral("/config/mimeapps.list"),
                  "[Default Applications]\nmodel/3mf=" + recorderID.toUtf8() + ";\n");
    }
    // The four folders set below lie under root, which keeps the applications and defaults of the
    // host machine out of the results.
    const auto set = [&](const char* name, const QString& value) { qputenv(name, QFile::encodeName(value)); };
    set("XDG_DATA_DIRS", data);
    set("XDG_DATA_HOME", root + QStringLiteral("/home-data"));
    set("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    set("XDG_CONFIG_DIRS", root + QStringLiteral("/config-dirs"));
    // With a desktop name set, GIO would also look for that desktop's own mimeapps list.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qputenv("GIO_USE_VFS", "local");
}

// Points at a local of main, set before the tests run and valid until qExec returns; it stays null
// in the child process.
QTemporaryDir* desktopRoot = nullptr;

// The bracketed texts match no expected message, so a missing failure or one of another type is
// readable in the comparison.
QString messageOf(const std::exception_ptr& failure) {
    if (!failure)
        return QStringLiteral("<no failure>");
    try {
        std::rethrow_exception(failure);
    } catch (const PlateError& error) {
        return error.message();
    } catch (...) {
        return QStringLiteral("<another error>");
    }
}

} // namespace

// The opening application over a desktop made by the test: names, opening
// with the choice and with the default, and the refusals.
class OutputApplicationTest : public QObject {
    Q_OBJECT

    QString root() const { return desktopRoot->path(); }
    QString record() const { return root() + QStringLiteral("/launched"); }

    // The arguments the recorder was started with, once it has run.
    QStringList launched() {
        // The script runs in a process of its own, so the record may appear only after open has
        // finished.
        if (!QTest::qWaitFor([this] { return QFile::exists(record()); }, 15000))
            return {QStringLiteral("<never launched>")};
        QFile file(record());
        file.open(QIODevice::ReadOnly);
        QStringList arguments;
        // A single argument is stored as its bytes and a NUL, which split turns into the argument
        // and an empty piece.
        for (const QByteArray& argument : file.readAll().split('\0'))
            arguments << QFile::decodeName(argument);
        arguments.removeLast(); // after the last terminator
        return arguments;
    }

    QString exportedFile(const QString& name) {
        const QString path = root() + QStringLiteral("/exports/") + name;
        writeFile(path, "PK\x03\x04 continuous print");
        return path;
    }

    // Covers three states: an id, an empty string and no key at all. The last two both mean the
    // default but differ in contains.
    void store(const std::optional<QString>& id) {
        QSettings settings;
        if (id)
            settings.setValue(OutputApplication::settingKey(), *id);
        else
            settings.remove(OutputApplication::settingKey());
        settings.sync();
    }

private Q_SLOTS:
    void init() { QFile::remove(record()); }

    void names_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("installed") << recorderID << recorderName;
        QTest::newRow("removed") << "org.example.Gone.desktop"
                                 << "org.example.Gone";
        // Without an installed entry the name is the id less its .desktop ending; the other dots
        // stay.
        QTest::newRow("removed, dots kept") << "org.example.Slicer.v2.desktop"
                                            << "org.example.Slicer.v2";
        QTest::newRow("default") << "" << recorderName + QStringLiteral("（系统默认）");
    }

    void names() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(OutputApplication::name(id), name);
        QVERIFY(!QFile::exists(root() + QStringLiteral("/Zarvo.gcode.3mf")));
    }

    // A desktop without any application for the kind, in a child process,
    // since GIO reads its environment once per process.
    void nameWithoutDefault() {
        QTemporaryDir bare;
        QProcess child;
        child.setStandardInputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--name-without-default"), bare.path()});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        // The whole output is compared, so the child must print nothing but the name.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), QStringLiteral("系统默认程序"));
    }

    void opensAsOneArgument_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("chosen application") << std::optional<QString>(recorderID);
        QTest::newRow("default, empty setting") << std::optional<QString>(QString());
        QTest::newRow("default, no setting") << std::optional<QString>();
    }

    void opensAsOneArgument() {
        QFETCH(std::optional<QString>, stored);
        store(stored);
        // A shell would run $(x), and splitting the name at its spaces would give three arguments
        // instead of one.
        const QString file = exportedFile(QStringLiteral("a b $(x).3mf"));
        const QFuture<void> opened = OutputApplication::open(QUrl::fromLocalFile(file));
        QVERIFY(waitFor(opened));
        QVERIFY(!failureOf(opened));
        QCOMPARE(launched(), QStringList{file});
        // Opening with the default must not write a choice into the settings.
        QCOMPARE(QSettings().contains(OutputApplication::settingKey()), stored.has_value());
    }

    void refusals_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // A default for 3MF files is installed, yet it must not step in for a chosen application
        // that is gone.
        QTest::newRow("chosen application removed") << "org.example.Gone.desktop"
                                                    << "batch.gcode.3mf"
                                                    << "所选应用已移走，请在换盘设置中重新选择。";
        QTest::newRow("no default for the kind") << ""
                                                 << "notes.zzunknown"
                                                 << "无法打开成品，请在换盘设置中选择应用。";
    }

    void refusals() {
        QFETCH(QString, stored);
        QFETCH(QString, file);
        QFETCH(QString, message);
        store(stored);
        const QFuture<void> opened = OutputApplication::open(QUrl::fromLocalFile(exportedFile(file)));
        QVERIFY(waitFor(opened));
        QCOMPARE(messageOf(failureOf(opened)), message);
        // Gives a program started by mistake time to leave its record before its absence is
        // checked.
        AsyncTest::settle(300);
        QVERIFY(!QFile::exists(record()));
        QCOMPARE(OutputApplication::setting(), stored);
    }

    void installedListsShownApplications() {
        const QList<OutputApplication::Choice> choices = OutputApplication::installed();
        QCOMPARE(choices, (QList<OutputApplication::Choice>{{recorderID, recorderName}}));
    }
};

int main(int argc, char** argv) {
    // Returns before QTest starts, whose log would otherwise mix with the name on stdout.
    if (argc == 3 && qstrcmp(argv[1], "--name-without-default") == 0) {
        makeDesktop(QFile::decodeName(argv[2]), false);
        std::fputs(OutputApplication::name(QString()).toUtf8().constData(), stdout);
        return 0;
    }
    // QTEST_MAIN would create the application first and leave no place to set the environment
    // before it. As a local of main, the folder is removed only after qExec has returned.
    QTemporaryDir root;
    desktopRoot = &root;
    makeDesktop(root.path(), true);
    QCoreApplication application(argc, argv);
    OutputApplicationTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outputapplication.moc"
