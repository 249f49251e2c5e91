/*
 * Imports 50 slice files through a real view while a 5 ms timer on the main thread samples what
 * the page shows. The timer can fire only if the event loop keeps turning, so its ticks prove that
 * the import does not block the page. Samples end when the feedback announces the result, and any
 * wrong state seen before that is collected for one comparison at the end.
 */
#include "library/views/slicelibraryview.h"
#include "libraryfixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

// A large import runs on the store's thread: the page keeps answering and
// shows that it works until the very end.
class LibraryImportLoadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importKeepsTheMainThreadFree() {
        LibraryFixture::Page page;
        SliceLibraryView view(QStringLiteral("tester"));
        // The accessor refers to the page's store. The view is declared after the page and so is
        // destroyed first, before the store goes.
        view.model().setStoreAccessor([&](const QString&) -> SliceCatalogStore& { return *page.store; });
        view.resize(1100, 700);
        view.show();
        QVERIFY(LibraryFixture::waitUntil([&] { return !view.model().working(); }));

        const QString in = page.dir.path() + "/in";
        QList<QUrl> files;
        // Print times from 600 to 649 s make the contents differ, so no file counts as a
        // duplicate.
        for (int i = 0; i < 50; ++i)
            files.append(QUrl::fromLocalFile(
                LibraryFixture::makeSliceFile(in + QStringLiteral("/slice-%1.gcode.3mf").arg(i), 600 + i)));

        bool finished = false;
        int ticksWhileImporting = 0;
        QStringList wrongStates;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, this, [&] {
            // Once the result is announced the page may return to idle, so later ticks are not
            // judged.
            if (finished)
                return;
            ++ticksWhileImporting;
            if (!view.model().working())
                wrongStates.append("not working");
            if (view.statusText()->text() != QStringLiteral("正在处理切片库…"))
                wrongStates.append(view.statusText()->text());
            if (!view.statusIndicator()->isVisible())
                wrongStates.append("no indicator");
        });
        // Connected before the import starts, so that its closing message cannot be missed.
        connect(&view.model(), &SliceLibraryModel::feedbackChanged, this,
                [&] { finished = view.model().feedback().startsWith(QStringLiteral("导入 ")); });
        tick.start();
        view.model().startImport(files, false);
        QVERIFY(view.model().working());
        // A read started meanwhile, as when the page is shown again, ends first.
        view.model().load();
        QVERIFY(LibraryFixture::waitUntil([&] { return !view.model().working(); }, 120000));
        tick.stop();

        QVERIFY(finished);
        QCOMPARE(view.model().feedback(), QStringLiteral("导入 50 份，跳过 0 份重复和 0 份不可导入文件"));
        // Without a single tick the empty list of wrong states would prove nothing.
        QVERIFY(ticksWhileImporting > 0);
        QCOMPARE(wrongStates, QStringList());
        QCOMPARE(view.model().catalog()->entries.size(), size_t(50));
    }
};

// Widgets need a full QApplication.
QTEST_MAIN(LibraryImportLoadTest)
#include "tst_libraryimportload.moc"
