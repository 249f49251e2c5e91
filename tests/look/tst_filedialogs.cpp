/*
 * Tests the program's file dialogs against real files in temporary folders. One helper fills a
 * folder with entries of known size and date, another reads a row of a model as text, and the list
 * tests compare the two, first on the bare proxy model and then inside an open dialog. The other
 * tests cover save names over the length limit and the texts of the name filters. The expected
 * texts depend on two settings shared by the whole process: the Qt translations, loaded once, and
 * the default locale, set again before each test.
 */
#include "data/usertext.h"
#include "look/filedialogs.h"
#include "look/language.h"
#include "support/longnames.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// One time for all entries lets every date cell be compared with the same text. The list shows no
// seconds, so 21:04:12 must read 21:04.
const QDateTime modified(QDate(2026, 12, 17), QTime(21, 4, 12));

// A folder with a subfolder and files of 500 bytes, 5,000 bytes and 3 MiB,
// all last changed at `modified`.
void fill(const QString& root) {
    // QVERIFY leaves the function with a plain return when it fails, so a helper that uses it has
    // to return void.
    QVERIFY(QDir(root).mkdir(QStringLiteral("子文件夹")));
    // The sizes fall into different units: 500 stays in bytes, 5000 / 1024 is about 4.9 KB, and 3
    // << 20 is exactly 3 MB. The empty file is there for its extension alone.
    const std::pair<const char*, qint64> files[] = {
        {"small.txt", 500}, {"mid.bin", 5000}, {"big.bin", 3 << 20}, {"slice.3mf", 0}};
    for (const auto& [name, size] : files) {
        QFile file(root + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Gives the file its length without writing content, which no test reads.
        QVERIFY(file.resize(size));
        // The time is set last, because changing the size would renew it. The file must still be
        // open for this call.
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // QFile opens no folder to set its time.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(modified.toSecsSinceEpoch()), 0}};
    QCOMPARE(
        ::utimensat(AT_FDCWD, QFile::encodeName(root + QStringLiteral("/子文件夹")).constData(), times, 0),
        0);
}

// The cells of the row named `name` under `root`, column by column.
QStringList cells(const QAbstractItemModel& model, const QModelIndex& root, const QString& name) {
    for (int row = 0; row < model.rowCount(root); ++row) {
        if (model.index(row, 0, root).data().toString() != name)
            continue;
        QStringList found;
        for (int column = 0; column < model.columnCount(root); ++column)
            found.append(model.index(row, column, root).data().toString());
        return found;
    }
    // An unknown name gives an empty list. Callers take cells with value() or mid(), which then
    // give an empty result, so a missing row fails a comparison instead of reading past the end.
    return {};
}

} // namespace

// The program's file panels: Qt's own dialog, its list written the way the
// rest of the window writes dates and sizes, and the picture filters.
class FileDialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Language::loadQtTranslations(*QCoreApplication::instance())); }
    // The tests start from a locale that names no language, the case in which the program has to
    // choose its formats itself.
    void init() { Language::settleLocale(QLocale::c()); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Reads the list through the proxy alone, without a dialog. The root index has to be mapped to
    // the proxy first, since an index belongs to one model.
    void listReadsInChinese() {
        QTemporaryDir dir;
        fill(dir.path());
        QFileSystemModel files;
        const QModelIndex root = files.setRootPath(dir.path());
        FileListProxy proxy;
        proxy.setSourceModel(&files);
        const QModelIndex shown = proxy.mapFromSource(root);
        // QFileSystemModel reads folders on another thread, so the rows arrive later: four files
        // and the subfolder. Their details may come later still, which is why the next comparison
        // waits as well.
        QTRY_COMPARE(proxy.rowCount(shown), 5);
        const QString date = QStringLiteral("2026/12/17 21:04");
        QTRY_COMPARE(cells(proxy, shown, QStringLiteral("子文件夹")),
                     (QStringList{"子文件夹", "", "文件夹", date}));
        QCOMPARE(cells(proxy, shown, QStringLiteral("small.txt")).mid(1, 1), QStringList{"500 字节"});
        QCOMPARE(cells(proxy, shown, QStringLiteral("mid.bin")).mid(1, 1), QStringList{"4.9 KB"});
        QCOMPARE(cells(proxy, shown, QStringLiteral("big.bin")).mid(1, 1), QStringList{"3.0 MB"});
        QCOMPARE(cells(proxy, shown, QStringLiteral("big.bin")).value(3), date);
        // The type of a file stays Qt's, from the system's type descriptions,
        // where they name it in Chinese; a type they name in English only
        // reads by its extension.
        QCOMPARE(cells(proxy, shown, QStringLiteral("small.txt")).value(2),
                 files.index(dir.filePath(QStringLiteral("small.txt")), 2).data().toString());
        QCOMPARE(cells(proxy, shown, QStringLiteral("slice.3mf")).value(2), QStringLiteral("3MF 文件"));
        QStringList titles;
        for (int column = 0; column < proxy.columnCount(shown); ++column)
            titles.append(proxy.headerData(column, Qt::Horizontal).toString());
        QCOMPARE(titles, (QStringList{"名称", "大小", "类型", "修改日期"}));
    }

    void sizeText_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "0 字节";
        // 1023 is the last size written in bytes and 1024 the first in KB. The comma comes from
        // the locale's digit grouping.
        QTest::newRow("below a kilobyte") << qint64(1023) << "1,023 字节";
        QTest::newRow("a kilobyte") << qint64(1024) << "1.0 KB";
        QTest::newRow("one and a half") << qint64(1536) << "1.5 KB";
        QTest::newRow("megabytes") << qint64(5) * 1024 * 1024 << "5.0 MB";
        // 3 GB plus half of one. The shifts are done in qint64 because the values do not fit an
        // int.
        QTest::newRow("gigabytes") << (qint64(3) << 30) + (qint64(1) << 29) << "3.5 GB";
        QTest::newRow("terabytes") << (qint64(2) << 40) << "2.0 TB";
    }

    void sizeText() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FileListProxy::sizeText(bytes), text);
    }

    // Every panel is Qt's own dialog over the Chinese list, window-modal,
    // local files only; Qt's own texts in it are translated.
    void panelsAreQtsOwnInChinese() {
        QTemporaryDir dir;
        fill(dir.path());
        QWidget window;
        window.resize(900, 660);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QFileDialog* dialog = FileDialogs::create(&window, QStringLiteral("选择文件"));
        // Declared after the window, so the dialog is deleted before it.
        std::unique_ptr<QFileDialog> owned(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选择文件"));
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(qobject_cast<FileListProxy*>(dialog->proxyModel()));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->supportedSchemes(), QStringList{QStringLiteral("file")});
        // The tree view with its columns belongs to the detail mode; the other mode uses a
        // different view.
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(dir.path());
        dialog->open();
        QTRY_VERIFY(dialog->isVisible());
        // The name is the one Qt gives this view inside its own dialog, as are "lookInLabel" and
        // "fileNameEdit". The dialog must be the non-native one for them to exist.
        auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(details);
        QAbstractItemModel* list = details->model();
        QCOMPARE(list, dialog->proxyModel());
        QTRY_COMPARE(cells(*list, details->rootIndex(), QStringLiteral("子文件夹")).value(3),
                     QStringLiteral("2026/12/17 21:04"));
        QCOMPARE(cells(*list, details->rootIndex(), QStringLiteral("子文件夹")).value(2),
                 QStringLiteral("文件夹"));
        QCOMPARE(list->headerData(1, Qt::Horizontal).toString(), QStringLiteral("大小"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(),
                 QCoreApplication::translate("QFileDialog", "Look in:"));
        // translate() returns the English source when no translation is loaded, so the comparison
        // above would hold without one. This check rules that out.
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text() !=
                QStringLiteral("Look in:"));
        // A file clicked in the list is the file on disk.
        QModelIndex mid;
        // The row is searched for by name, so the test does not depend on the sort order.
        for (int row = 0; row < list->rowCount(details->rootIndex()); ++row)
            if (list->index(row, 0, details->rootIndex()).data().toString() == QStringLiteral("mid.bin"))
                mid = list->index(row, 0, details->rootIndex());
        QVERIFY(mid.isValid());
        // visualRect() is given in viewport coordinates, so the click goes to the viewport and not
        // to the view.
        QTest::mouseClick(details->viewport(), Qt::LeftButton, {}, details->visualRect(mid).center());
        QCOMPARE(dialog->selectedFiles(), QStringList{dir.filePath(QStringLiteral("mid.bin"))});
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            // Runs the event loop for a moment, so pending layout and painting can finish before
            // the grab.
            QTest::qWait(100);
            QVERIFY(dialog->grab().save(folder + QStringLiteral("/file-dialog.png")));
        }
        dialog->reject();
    }

    // A name longer than a file name may be: the save button stays, Return
    // says why in the program's own words, and the panel stays open with
    // the name to shorten, then saves the shortened one.
    void longNameRefusedAloud_data() {
        QTest::addColumn<QString>("name");
        const QString suffix = QStringLiteral(".3mf");
        QTest::newRow("266 Latin characters") << LongNames::latin(QStringLiteral("Batch"), 262) + suffix;
        // The smallest case over the limit: 252 letters and the 4 of ".3mf" make 256 bytes.
        QTest::newRow("256 Latin characters") << QString(252, QLatin1Char('a')) + suffix;
        QTest::newRow("Chinese with Latin runs, 200 characters")
            << LongNames::name(QStringLiteral("批次"), 196) + suffix;
        // Each of these characters takes 3 bytes in UTF-8, so 86 of them make 258. A limit counted
        // in characters would let this name through.
        QTest::newRow("86 Chinese characters, 258 bytes") << QString(86, QChar(0x76D8));
    }

    void longNameRefusedAloud() {
        QFETCH(QString, name);
        // Guards the table: a row that fits into 255 bytes would test nothing here.
        QVERIFY(UserText::utf8Size(name) > 255);
        QTemporaryDir dir;
        QWidget window;
        window.resize(LongNames::windowWidth, LongNames::windowHeight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::unique_ptr<QFileDialog> dialog(FileDialogs::create(&window, QStringLiteral("导出")));
        // Saving to a name that does not exist yet needs both the save mode and AnyFile.
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDirectory(dir.path());
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        dialog->open();
        QTRY_VERIFY(dialog->isVisible());
        QMessageBox* alert = LongNames::saveUnder(dialog.get(), name);
        QVERIFY(alert);
        QCOMPARE(alert->text(), UserText::fileNameTooLong());
        QCOMPARE(alert->windowTitle(), QStringLiteral("操作未完成"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(accepted.count(), 0);
        alert->defaultButton()->click();
        // The alert may be deleted only once the event loop runs, so the test waits until the
        // dialog has no message box left before it types again.
        QTRY_VERIFY(!dialog->findChild<QMessageBox*>());
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QCOMPARE(field->text(), name);

        // The end of the name is kept, and with it the suffix where there is one. 40 UTF-16 units
        // take at most 120 bytes in UTF-8, well below the limit.
        const QString shorter = name.right(40);
        field->setText(shorter);
        QTest::keyClick(field, Qt::Key_Return);
        // The spy has been counting since before the refusal, so exactly one means that only the
        // shortened name was accepted.
        QTRY_COMPARE(accepted.count(), 1);
        QCOMPARE(dialog->selectedFiles(), QStringList{dir.filePath(shorter)});
    }

    // A panel of a file type names it in Chinese, as the picture panels do.
    void typeFilter_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("filter");
        // The system names these types in English only.
        QTest::newRow("3MF") << "3mf"
                             << "3MF 文件 (*.3mf)";
        QTest::newRow("unknown to the system") << "zzq"
                                               << "ZZQ 文件 (*.zzq)";
    }

    // The suffix is put in capitals for the description but stays in small letters in the pattern.
    void typeFilter() {
        QFETCH(QString, suffix);
        QFETCH(QString, filter);
        QCOMPARE(FileDialogs::typeFilter(suffix), filter);
    }

    // The first filter covers every picture type read; one per type follows.
    void pictureFilters() {
        const QStringList filters = FileDialogs::pictureFilters();
        // More than two means the filter for all pictures and at least two for single types.
        QVERIFY(filters.size() > 2);
        // Takes the text after the last bracket, drops the closing one and splits at spaces: "X
        // (*.jpg *.jpeg)" gives "*.jpg" and "*.jpeg".
        const auto patterns = [](const QString& filter) {
            return filter.section(QLatin1Char('('), -1).chopped(1).split(QLatin1Char(' '));
        };
        const QStringList all = patterns(filters.first());
        QVERIFY(filters.first().startsWith(QStringLiteral("全部图片 (")));
        for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.bmp", "*.gif"})
            QVERIFY2(all.contains(QLatin1String(pattern)), pattern);
        for (const QString& filter : filters.mid(1)) {
            for (const QString& pattern : patterns(filter))
                QVERIFY2(all.contains(pattern), qPrintable(filter));
            // One Han character is enough to show that the type's name is not the system's English
            // one.
            QVERIFY2(std::any_of(filter.begin(), filter.end(),
                                 [](QChar c) { return c.script() == QChar::Script_Han; }),
                     qPrintable(filter));
        }
    }
};

QTEST_MAIN(FileDialogsTest)
#include "tst_filedialogs.moc"
