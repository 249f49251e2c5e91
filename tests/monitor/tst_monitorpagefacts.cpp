#include "look/palette.h"
#include "monitor/monitorcolours.h"
#include "monitor/monitorpagefacts.h"

#include <QJsonDocument>
#include <QtTest>

using Facts = MonitorPageFacts;

namespace {
std::optional<MonitorSnapshot> snapshot(const QByteArray& json) {
    return MonitorSnapshot::fromJson(QJsonDocument::fromJson(json).object());
}

Facts factsOf(const std::optional<MonitorSnapshot>& snap,
              const std::optional<QString>& failure = std::nullopt, bool busy = false, bool signedIn = true,
              bool unbinding = false) {
    return Facts::from({snap, failure, busy, signedIn, unbinding});
}
} // namespace

Q_DECLARE_METATYPE(Facts::BindButton)
Q_DECLARE_METATYPE(Facts::Content)

class MonitorPageFactsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void content() {
        const std::optional<QString> failure = QStringLiteral("网络断了。");
        QCOMPARE(factsOf(std::nullopt).content, Facts::Content::Loading);
        QCOMPARE(factsOf(std::nullopt, failure).content, Facts::Content::Failed);
        const Facts stale = factsOf(snapshot("{\"live\":true,\"printers\":[{\"name\":\"a\"}]}"), failure);
        QCOMPARE(stale.content, Facts::Content::Dashboard);
        QCOMPARE(stale.connectionText, QStringLiteral("连接中断 · 历史状态"));
        QCOMPARE(stale.noticeText, failure);
    }

    void dot_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<bool>("live");
        QTest::newRow("live") << QByteArray("{\"live\":true,\"printers\":[]}") << false << true;
        QTest::newRow("live with failure") << QByteArray("{\"live\":true,\"printers\":[]}") << true << false;
        QTest::newRow("not live") << QByteArray("{\"live\":false,\"printers\":[{\"name\":\"a\"}]}") << false
                                  << false;
        QTest::newRow("live absent") << QByteArray("{\"printers\":[{\"name\":\"a\"}]}") << false << false;
    }

    void dot() {
        QFETCH(QByteArray, json);
        QFETCH(bool, failure);
        QFETCH(bool, live);
        const Facts facts =
            factsOf(snapshot(json), failure ? std::optional<QString>(QStringLiteral("x")) : std::nullopt);
        QCOMPARE(facts.dotLive, live);
        QCOMPARE(facts.dotColour(), live ? Palette::positive() : MonitorColours::orange());
    }

    void connectionText() {
        QCOMPARE(factsOf(snapshot("{\"connection\":\"\",\"printers\":[]}")).connectionText, QString(""));
        QCOMPARE(factsOf(snapshot("{\"connection\":\"已连接\",\"printers\":[]}")).connectionText,
                 QStringLiteral("已连接"));
        QCOMPARE(factsOf(snapshot("{\"printers\":[]}")).connectionText, QStringLiteral("打印中台在线"));
    }

    void updateText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Z") << "2024-05-01T08:09:10Z"
                           << "最近更新 16:09:10";
        QTest::newRow("fraction Z") << "2024-05-01T08:09:10.123Z"
                                    << "最近更新 16:09:10";
        QTest::newRow("offset") << "2024-05-01T08:09:10+08:00"
                                << "最近更新 08:09:10";
        QTest::newRow("negative offset") << "2024-05-01T08:09:10-01:30"
                                         << "最近更新 17:39:10";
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
        const Facts facts = factsOf(snap);
        QCOMPARE(facts.updateText.value_or(QString()), shown);
    }

    void countText() {
        QCOMPARE(factsOf(snapshot("{\"printers\":[{\"name\":\"a\"},{\"name\":\"b\"}]}")).countText,
                 QStringLiteral("2 台"));
    }

    void bindButtonAndEmptyDetail_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Facts::BindButton>("button");
        QTest::addColumn<QString>("detail");
        QTest::newRow("not bound") << QByteArray("{\"authenticated\":false,\"printers\":[]}")
                                   << Facts::BindButton::Bind
                                   << "可从本页绑定拓竹账号，切片管理和连续打印仍可使用。";
        QTest::newRow("bound") << QByteArray("{\"authenticated\":true,\"printers\":[]}")
                               << Facts::BindButton::Rebind << "等待中台收到打印机状态。";
        QTest::newRow("unknown") << QByteArray("{\"printers\":[]}") << Facts::BindButton::None
                                 << "等待中台收到打印机状态。";
    }

    void bindButtonAndEmptyDetail() {
        QFETCH(QByteArray, json);
        QFETCH(Facts::BindButton, button);
        QFETCH(QString, detail);
        const Facts facts = factsOf(snapshot(json));
        QCOMPARE(facts.bindButton, button);
        QCOMPARE(facts.emptyDetail, detail);
        QVERIFY(!facts.hasPrinters);
        QCOMPARE(factsOf(std::nullopt).bindButton, Facts::BindButton::None);
    }

    void buttonsFollowTheirFlags() {
        const auto snap = snapshot("{\"authenticated\":true,\"printers\":[]}");
        const Facts unbinding = factsOf(snap, std::nullopt, false, true, true);
        QVERIFY(!unbinding.bindEnabled);
        QVERIFY(unbinding.refreshEnabled);
        const Facts busy = factsOf(snap, std::nullopt, true, false, false);
        QVERIFY(!busy.refreshEnabled);
        QVERIFY(busy.bindEnabled);
        QVERIFY(!busy.webPlatformShown);
    }

    void emptyNoticeIsNotShown() {
        QVERIFY(!factsOf(snapshot("{\"notice\":\"\",\"printers\":[]}")).noticeText);
        QCOMPARE(factsOf(snapshot("{\"notice\":\"维护\",\"printers\":[]}")).noticeText,
                 std::optional<QString>(QStringLiteral("维护")));
    }
};

QTEST_GUILESS_MAIN(MonitorPageFactsTest)
#include "tst_monitorpagefacts.moc"
