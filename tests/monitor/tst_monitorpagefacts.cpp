/*
 * Checks how the monitor page's texts, state and button flags are derived from a snapshot, a
 * failure message and three flags. The path is short: a JSON literal becomes a MonitorSnapshot,
 * pageFactsOf() hands it to PageFacts::from(), and the test compares single fields of the result.
 * No window or service takes part, so a case depends on nothing but its own input.
 */
#include "look/palette.h"
#include "monitor/monitorcolours.h"
#include "monitor/monitorpagefacts.h"

#include <QJsonDocument>
#include <QtTest>

using PageFacts = MonitorPageFacts;

namespace {
// A literal that does not parse yields an empty object, so a typing mistake in a case looks like a
// reply without fields and not like a parse error.
std::optional<MonitorSnapshot> snapshot(const QByteArray& json) {
    return MonitorSnapshot::fromJson(QJsonDocument::fromJson(json).object());
}

// The defaults describe a signed-in account with nothing under way and no failure. The three flags
// are positional, so a test that sets unbinding has to spell out busy and signedIn before it.
PageFacts pageFactsOf(const std::optional<MonitorSnapshot>& snap,
              const std::optional<QString>& failure = std::nullopt, bool busy = false, bool signedIn = true,
              bool unbinding = false) {
    return PageFacts::from({snap, failure, busy, signedIn, unbinding});
}
} // namespace

// Lets the enum be used as a column type in the test tables; it has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(PageFacts::BindButton)
Q_DECLARE_METATYPE(PageFacts::Content)

class MonitorPageFactsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void content() {
        const std::optional<QString> failure = QStringLiteral("网络断了。");
        QCOMPARE(pageFactsOf(std::nullopt).content, PageFacts::Content::Loading);
        QCOMPARE(pageFactsOf(std::nullopt, failure).content, PageFacts::Content::Failed);
        // A failure after a good snapshot keeps the dashboard; the connection text marks it as
        // history and the failure takes the place of the notice.
        const PageFacts stale = pageFactsOf(snapshot("{\"live\":true,\"printers\":[{\"name\":\"a\"}]}"), failure);
        QCOMPARE(stale.content, PageFacts::Content::Dashboard);
        QCOMPARE(stale.connectionText, QStringLiteral("连接中断 · 历史状态"));
        QCOMPARE(stale.noticeText, failure);
    }

    void dot_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<bool>("live");
        QTest::newRow("live") << QByteArray("{\"live\":true,\"printers\":[]}") << false << true;
        // A failure outweighs the snapshot's own live flag, since that flag dates from before the
        // failure.
        QTest::newRow("live with failure") << QByteArray("{\"live\":true,\"printers\":[]}") << true << false;
        QTest::newRow("not live") << QByteArray("{\"live\":false,\"printers\":[{\"name\":\"a\"}]}") << false
                                  << false;
        QTest::newRow("live absent") << QByteArray("{\"printers\":[{\"name\":\"a\"}]}") << false << false;
    }

    void dot() {
        QFETCH(QByteArray, json);
        QFETCH(bool, failure);
        QFETCH(bool, live);
        const PageFacts facts =
            pageFactsOf(snapshot(json), failure ? std::optional<QString>(QStringLiteral("x")) : std::nullopt);
        QCOMPARE(facts.dotLive, live);
        QCOMPARE(facts.dotColour(), live ? Palette::positive() : MonitorColours::orange());
    }

    void connectionText() {
        // An empty text that was sent is kept as it is; the standard wording steps in when the
        // field is absent, as in the last case.
        QCOMPARE(pageFactsOf(snapshot("{\"connection\":\"\",\"printers\":[]}")).connectionText, QString(""));
        QCOMPARE(pageFactsOf(snapshot("{\"connection\":\"已连接\",\"printers\":[]}")).connectionText,
                 QStringLiteral("已连接"));
        QCOMPARE(pageFactsOf(snapshot("{\"printers\":[]}")).connectionText, QStringLiteral("打印中台在线"));
    }

    void updateText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The expected times are at UTC+8: 08:09:10Z becomes 16:09:10.
        QTest::newRow("Z") << "2024-05-01T08:09:10Z"
                           << "最近更新 16:09:10";
        QTest::newRow("fraction Z") << "2024-05-01T08:09:10.123Z"
                                    << "最近更新 16:09:10";
        QTest::newRow("offset") << "2024-05-01T08:09:10+08:00"
                                << "最近更新 08:09:10";
        // 08:09:10 at −01:30 is 09:39:10 UTC, and eight hours later 17:39:10.
        QTest::newRow("negative offset") << "2024-05-01T08:09:10-01:30"
                                         << "最近更新 17:39:10";
        // From here on the stamps are refused: without a zone, with a blank for the T, with month
        // 13, with a trailing blank, or with an offset lacking its colon.
        QTest::newRow("no zone") << "2024-05-01T08:09:10"
                                 << "";
        QTest::newRow("space instead of T") << "2024-05-01 08:09:10Z"
                                            << "";
        QTest::newRow("bad month") << "2024-13-01T08:09:10Z"
                                   << "";
        QTest::newRow("trailing blank") << "2024-05-01T08:09:10Z "
                                        << "";
        QTest::newRow("compact offset") << "2024-05-01T08:09:10+0800"
                                        << "";
    }

    void updateText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        MonitorSnapshot snap;
        snap.updatedAt = text;
        const PageFacts facts = pageFactsOf(snap);
        // An absent text and an empty one compare alike here, so an empty expectation stands for
        // no update text.
        QCOMPARE(facts.updateText.value_or(QString()), shown);
    }

    void countText() {
        QCOMPARE(pageFactsOf(snapshot("{\"printers\":[{\"name\":\"a\"},{\"name\":\"b\"}]}")).countText,
                 QStringLiteral("2 台"));
    }

    void bindButtonAndEmptyDetail_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<PageFacts::BindButton>("button");
        QTest::addColumn<QString>("detail");
        QTest::newRow("not bound") << QByteArray("{\"authenticated\":false,\"printers\":[]}")
                                   << PageFacts::BindButton::Bind
                                   << "可从本页绑定拓竹账号，切片管理和连续打印仍可使用。";
        QTest::newRow("bound") << QByteArray("{\"authenticated\":true,\"printers\":[]}")
                               << PageFacts::BindButton::Rebind << "等待中台收到打印机状态。";
        // An absent field is a third case beside true and false: no bind button, yet the same
        // waiting text as for a bound account.
        QTest::newRow("unknown") << QByteArray("{\"printers\":[]}") << PageFacts::BindButton::None
                                 << "等待中台收到打印机状态。";
    }

    void bindButtonAndEmptyDetail() {
        QFETCH(QByteArray, json);
        QFETCH(PageFacts::BindButton, button);
        QFETCH(QString, detail);
        const PageFacts facts = pageFactsOf(snapshot(json));
        QCOMPARE(facts.bindButton, button);
        QCOMPARE(facts.emptyDetail, detail);
        QVERIFY(!facts.hasPrinters);
        QCOMPARE(pageFactsOf(std::nullopt).bindButton, PageFacts::BindButton::None);
    }

    void buttonsFollowTheirFlags() {
        const auto snap = snapshot("{\"authenticated\":true,\"printers\":[]}");
        // Unbinding blocks the bind button and leaves refreshing possible; being busy, below, does
        // the reverse.
        const PageFacts unbinding = pageFactsOf(snap, std::nullopt, false, true, true);
        QVERIFY(!unbinding.bindEnabled);
        QVERIFY(unbinding.refreshEnabled);
        const PageFacts busy = pageFactsOf(snap, std::nullopt, true, false, false);
        QVERIFY(!busy.refreshEnabled);
        QVERIFY(busy.bindEnabled);
        QVERIFY(!busy.webPlatformShown);
    }

    // Unlike an empty connection text, which is kept, an empty notice counts as none.
    void emptyNoticeIsNotShown() {
        QVERIFY(!pageFactsOf(snapshot("{\"notice\":\"\",\"printers\":[]}")).noticeText);
        QCOMPARE(pageFactsOf(snapshot("{\"notice\":\"维护\",\"printers\":[]}")).noticeText,
                 std::optional<QString>(QStringLiteral("维护")));
    }
};

// A core application is enough, as no widget is created.
QTEST_GUILESS_MAIN(MonitorPageFactsTest)
#include "tst_monitorpagefacts.moc"
