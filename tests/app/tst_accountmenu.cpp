/*
 * Checks the account menu by turning the item list for a set of inputs into one line of text and
 * comparing it with the expected line. Each data row holds six inputs and that line; the slot
 * copies the inputs into AccountMenu::Inputs, calls AccountMenu::items and passes the result to
 * describe(). A single comparison thus covers the order, the wording and the enabled state of the
 * entries.
 */
#include "app/accountmenu.h"

#include <QtTest>

using AccountMenu::Action;

// Lets the optional serve as a test data column, since addColumn and QFETCH work with metatypes.
Q_DECLARE_METATYPE(std::optional<bool>)

// Which account actions the title bar's menu offers, and when.
class AccountMenuTest : public QObject {
    Q_OBJECT

    static QString describe(const std::vector<AccountMenu::Item>& items) {
        // A disabled entry is put in parentheses and a divider becomes a dash. An enabled A, a
        // divider and a disabled B would read A|—|(B).
        QStringList parts;
        for (const auto& item : items) {
            if (item.action == Action::Divider)
                parts << QStringLiteral("—");
            else
                parts << (item.enabled ? item.text : QStringLiteral("(%1)").arg(item.text));
        }
        return parts.join(QLatin1Char('|'));
    }

private Q_SLOTS:
    void items_data() {
        QTest::addColumn<std::optional<bool>>("authenticated");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("draftReady");
        QTest::addColumn<bool>("unbinding");
        QTest::addColumn<bool>("renewing");
        QTest::addColumn<QString>("menu");
        // Without a known binding state neither the bind nor the unbind entry is offered, so the
        // menu opens with the divider.
        const std::optional<bool> none;
        QTest::newRow("no snapshot yet")
            << none << false << false << true << false << false
            << "—|更换账号恢复码|导出全部资料…|选择导入前的资料副本…|从迁移包恢复…|退出登录";
        QTest::newRow("bound")
            << std::optional<bool>(true) << false << false << true << false << false
            << "去掉拓竹绑定…|—|更换账号恢复码|导出全部资料…|选择导入前的资料副本…|从迁移包恢复…|退出登录";
        QTest::newRow("not bound")
            << std::optional<bool>(false) << false << false << true << false << false
            << "绑定拓竹账号…|—|更换账号恢复码|导出全部资料…|选择导入前的资料副本…|从迁移包恢复…|退出登录";
        // A legacy session has no entry for changing the recovery code; it is left out, not
        // disabled.
        QTest::newRow("legacy session")
            << std::optional<bool>(false) << true << false << true << false << false
            << "绑定拓竹账号…|—|导出全部资料…|选择导入前的资料副本…|从迁移包恢复…|退出登录";
        // Being busy disables the export and the two restore entries but leaves unbinding and
        // signing out available.
        QTest::newRow("busy") << std::optional<bool>(true) << false << true << true << false << false
                              << "去掉拓竹绑定…|—|更换账号恢复码|(导出全部资料…)|(选择导入前的资料副本…)|("
                                 "从迁移包恢复…)|退出登录";
        // The same three entries are disabled when draftReady is false, even though nothing is
        // busy.
        QTest::newRow("queue not restored")
            << none << false << false << false << false << false
            << "—|更换账号恢复码|(导出全部资料…)|(选择导入前的资料副本…)|(从迁移包恢复…)|退出登录";
        QTest::newRow("unbinding")
            << std::optional<bool>(true) << false << false << true << true << false
            << "(去掉拓竹绑定…)|—|更换账号恢复码|导出全部资料…|选择导入前的资料副本…|从迁移包恢复…|退出登录";
        // Unbinding and renewing each disable only their own entry.
        QTest::newRow("renewing")
            << none << false << false << true << false << true
            << "—|(更换账号恢复码)|导出全部资料…|选择导入前的资料副本…|从迁移包恢复…|退出登录";
    }

    void items() {
        QFETCH(std::optional<bool>, authenticated);
        QFETCH(bool, legacy);
        QFETCH(bool, busy);
        QFETCH(bool, draftReady);
        QFETCH(bool, unbinding);
        QFETCH(bool, renewing);
        QFETCH(QString, menu);
        // The members are set by name because five of the six are plain Booleans, which would be
        // easy to swap in a positional list.
        AccountMenu::Inputs inputs;
        inputs.authenticated = authenticated;
        inputs.legacy = legacy;
        inputs.busy = busy;
        inputs.draftReady = draftReady;
        inputs.unbinding = unbinding;
        inputs.renewing = renewing;
        QCOMPARE(describe(AccountMenu::items(inputs)), menu);
    }
};

QTEST_GUILESS_MAIN(AccountMenuTest)
#include "tst_accountmenu.moc"
