/*
 * Opens receipts through the model and checks which file reaches the fixture's opener, or that
 * none does and the error line gives the reason. open() prefers the archived copy, named after the
 * receipt's id in the outputs folder, and turns to the exported path in the receipt when that copy
 * is absent, a folder or reached through a link. The exported path must be absolute, end in .3mf
 * and be neither a folder nor a link. An injected lookup fault tells a copy that is absent from
 * one that cannot be examined. The opener's own failure ends up on the same error line.
 */
#include "printlogfixture.h"

#include <QFile>

#include <cerrno>

namespace {
// One text for each refused path, whether the file is of another type, a folder, a link, relative
// or empty.
const QString notAPrint = QStringLiteral("这条记录指向的不是 3MF 成品文件。");

// Creates the missing folders and a two-byte file. That is no complete 3MF archive, yet such files
// are handed over, so the choice rests on the path and the kind of file and not on the content. A
// failing QVERIFY here leaves only this helper; the calling test runs on with the failure
// recorded.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PK");
}
} // namespace

// Opening a receipt's file again: which file is handed to the opener, and
// which records launch nothing at all.
class PrintHistoryOpenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void handsOverOnlyA3mfFile_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("expected"); // "archived", "path" or "" for nothing

        // Layout parts are joined with a plus sign and carried out from left to right by the loop
        // in the test.
        QTest::newRow("archived copy preferred") << "archived+exported"
                                                 << "archived";
        QTest::newRow("archived copy as the only file") << "archived"
                                                        << "archived";
        QTest::newRow("no archived copy") << "exported"
                                          << "path";
        QTest::newRow("archived copy is a link") << "archived-link+exported"
                                                 << "path";
        QTest::newRow("outputs is a link") << "outputs-link+exported"
                                           << "path";
        QTest::newRow("archived copy is a folder") << "archived-folder+exported"
                                                   << "path";
        // No branch of the loop knows this word, so nothing is created and the path keeps its
        // default. A missing file is left for the opener to report.
        QTest::newRow("missing file is still handed over") << "missing"
                                                           << "path";
        QTest::newRow("upper-case extension") << "upper"
                                              << "path";
        QTest::newRow("system file") << "passwd"
                                     << "";
        QTest::newRow("folder named x.3mf") << "folder"
                                            << "";
        QTest::newRow("link named y.3mf") << "link"
                                          << "";
        QTest::newRow("relative path") << "relative"
                                       << "";
        QTest::newRow("empty path") << "empty"
                                    << "";
    }

    void handsOverOnlyA3mfFile() {
        QFETCH(QString, layout);
        QFETCH(QString, expected);
        PrintLogFixture f;
        const QStringList parts = layout.split(QLatin1Char('+'));
        ExportReceipt shown = receipt(QStringLiteral("a.gcode.3mf"), {item(1, 1, png())});
        const QString outputs = f.files.current() + QStringLiteral("/outputs");
        // Must be spelled as the model spells it, with the id in upper case and without braces.
        // Otherwise the archived copy would not be found and the cases expecting it would get the
        // exported path.
        const QString archived = outputs + QLatin1Char('/') +
                                 shown.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".3mf");
        const QString elsewhere = f.dir.path() + QStringLiteral("/elsewhere");
        // The space, the ampersand and the Chinese characters have to survive the way into a QUrl
        // and back through toLocalFile().
        shown.path = f.dir.path() + QStringLiteral("/exports/齿轮 & 支架.gcode.3mf");

        for (const QString& part : parts) {
            if (part == QLatin1String("archived")) {
                touch(archived);
            } else if (part == QLatin1String("exported")) {
                touch(shown.path);
            } else if (part == QLatin1String("archived-link")) {
                touch(elsewhere + QStringLiteral("/real.3mf"));
                // QFile::link does not create parent folders, so outputs has to exist before the
                // link is made.
                QDir().mkpath(outputs);
                QVERIFY(QFile::link(elsewhere + QStringLiteral("/real.3mf"), archived));
            } else if (part == QLatin1String("outputs-link")) {
                // The file carries the archived name and is an ordinary one; only the folder above
                // it is a link. Checking the last path component alone would therefore accept it.
                touch(elsewhere + QLatin1Char('/') + QFileInfo(archived).fileName());
                QVERIFY(QFile::link(elsewhere, outputs));
            } else if (part == QLatin1String("archived-folder")) {
                QVERIFY(QDir().mkpath(archived));
            } else if (part == QLatin1String("upper")) {
                // Replaces the path before creating the file, so the lower-case default does not
                // exist here and the extension check has to ignore case.
                shown.path = f.dir.path() + QStringLiteral("/exports/BIG.GCODE.3MF");
                touch(shown.path);
            } else if (part == QLatin1String("passwd")) {
                shown.path = QStringLiteral("/etc/passwd");
            } else if (part == QLatin1String("folder")) {
                shown.path = f.dir.path() + QStringLiteral("/x.3mf");
                QVERIFY(QDir().mkpath(shown.path));
            } else if (part == QLatin1String("link")) {
                shown.path = f.dir.path() + QStringLiteral("/y.3mf");
                touch(elsewhere + QStringLiteral("/target.3mf"));
                // The target is a proper .3mf file, so it is the link itself that is refused.
                QVERIFY(QFile::link(elsewhere + QStringLiteral("/target.3mf"), shown.path));
            } else if (part == QLatin1String("relative")) {
                shown.path = QStringLiteral("exports/a.gcode.3mf");
            } else if (part == QLatin1String("empty")) {
                shown.path.clear();
            }
        }

        QVERIFY(AsyncTest::waitFor(f.model->open(shown)));

        if (expected.isEmpty()) {
            QVERIFY(f.opened.isEmpty());
            QCOMPARE(f.model->error(), std::optional<QString>(notAPrint));
            return;
        }
        QCOMPARE(f.opened.size(), 1);
        // Compared as a local path, which checks the file chosen and the URL conversion together.
        QCOMPARE(f.opened.front().toLocalFile(),
                 expected == QLatin1String("archived") ? archived : shown.path);
        QVERIFY(!f.model->error());
    }

    // A copy that cannot be looked at for the moment is no missing one: the
    // exported file is handed over in its place only when it is there;
    // otherwise the error line says which file could not be read, and why.
    void unlookedCopyIsNamed_data() {
        QTest::addColumn<QString>("unlooked"); // "archived" or "exported"
        QTest::addColumn<bool>("exportedThere");
        QTest::addColumn<QString>("said"); // empty: the exported file is handed over
        // The wording that goes with EIO, the error injected below. The %1 in the texts built from
        // it is replaced by the path that failed.
        const QString reason = QStringLiteral("：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。");
        QTest::newRow("archived copy, exported file there") << "archived" << true << "";
        QTest::newRow("archived copy, exported file gone")
            << "archived" << false << "无法读取成品的归档副本 %1" + reason;
        // No archived copy exists in this case, so there is nothing to fall back on when the
        // exported file cannot be looked at.
        QTest::newRow("exported file") << "exported" << true << "无法读取成品 %1" + reason;
    }

    void unlookedCopyIsNamed() {
        QFETCH(QString, unlooked);
        QFETCH(bool, exportedThere);
        QFETCH(QString, said);
        PrintLogFixture f;
        ExportReceipt shown = receipt(QStringLiteral("a.gcode.3mf"), {item(1, 1)});
        shown.path = f.dir.path() + QStringLiteral("/exports/a.gcode.3mf");
        const QString archived = f.files.current() + QStringLiteral("/outputs/") +
                                 shown.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".3mf");
        if (unlooked == QLatin1String("archived"))
            touch(archived);
        if (exportedThere)
            touch(shown.path);
        const QString failing = unlooked == QLatin1String("archived") ? archived : shown.path;
        // Fails only the lookup of this one path; 0 lets all other calls run normally. The path is
        // captured by value, so the stored function does not depend on a local variable.
        FileHelpers::setFault([failing](FileHelpers::Call call, const QString& path) {
            return call == FileHelpers::Call::Look && path == failing ? EIO : 0;
        });
        // The result is kept and checked after the fault is cleared. A QVERIFY here would return
        // early on a timeout and leave the fault set for the tests that follow.
        const bool opened = AsyncTest::waitFor(f.model->open(shown));
        FileHelpers::setFault({});
        QVERIFY(opened);
        if (said.isEmpty()) {
            // The archived copy could not be examined, but the exported file is there, so the
            // operator gets a file and no error.
            QCOMPARE(f.opened, QList<QUrl>{QUrl::fromLocalFile(shown.path)});
            QVERIFY(!f.model->error());
            return;
        }
        QVERIFY(f.opened.isEmpty());
        QCOMPARE(f.model->error(), std::optional<QString>(said.arg(failing)));
    }

    // The opener's failure is shown; a later success leaves it standing.
    void openerFailureGoesToTheErrorLine() {
        PrintLogFixture f;
        ExportReceipt shown = receipt(QStringLiteral("a.gcode.3mf"), {item(1, 1)});
        shown.path = f.dir.path() + QStringLiteral("/gone.gcode.3mf");
        f.openFailure = QStringLiteral("所选应用已移走，请在换盘设置中重新选择。");
        QVERIFY(AsyncTest::waitFor(f.model->open(shown)));
        QCOMPARE(f.model->error(), f.openFailure);

        f.openFailure.reset();
        QVERIFY(AsyncTest::waitFor(f.model->open(shown)));
        // Both calls reached the opener: the first was recorded although it failed, and the error
        // it left did not block the second.
        QCOMPARE(f.opened.size(), 2);
        QCOMPARE(f.model->error(),
                 std::optional<QString>(QStringLiteral("所选应用已移走，请在换盘设置中重新选择。")));
    }

    void withoutAnOpenerNothingOpens() {
        PrintLogFixture f;
        // A model of its own on the fixture's stores, because f.model comes with an opener. The
        // missing opener must end in a message and not in a call to an empty function.
        PrintHistoryModel model(f.user, {&f.history, &f.production, {}, f.dir.path(), {}, {}});
        ExportReceipt shown = receipt(QStringLiteral("a.gcode.3mf"), {item(1, 1)});
        QVERIFY(AsyncTest::waitFor(model.open(shown)));
        QCOMPARE(model.error(),
                 std::optional<QString>(QStringLiteral("无法打开成品，请在换盘设置中选择应用。")));
    }
};

QTEST_MAIN(PrintHistoryOpenTest)
#include "tst_printhistoryopen.moc"
