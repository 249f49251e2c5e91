/*
 * Builds the account menu from the given inputs alone, in a fixed order, leaving out entries that
 * don't apply and disabling those that must wait.
 */
#include "app/accountmenu.h"

namespace AccountMenu {

std::vector<Item> items(const Inputs& inputs) {
    std::vector<Item> menu;
    // An absent value adds neither binding entry, so the divider comes first.
    if (inputs.authenticated) {
        if (*inputs.authenticated)
            menu.push_back({Action::Unbind, QStringLiteral("去掉拓竹绑定…"), !inputs.unbinding});
        else
            menu.push_back({Action::Bind, QStringLiteral("绑定拓竹账号…"), !inputs.unbinding});
    }
    menu.push_back({Action::Divider, QString(), true});
    if (!inputs.legacy)
        menu.push_back({Action::RenewRecovery, QStringLiteral("更换账号恢复码"), !inputs.renewing});
    // With draftReady true and busy true, the three data entries stay listed but disabled.
    const bool data = !inputs.busy && inputs.draftReady;
    menu.push_back({Action::ExportAll, QStringLiteral("导出全部资料…"), data});
    menu.push_back({Action::ChoosePreRestoreCopy, QStringLiteral("选择导入前的资料副本…"), data});
    menu.push_back({Action::Restore, QStringLiteral("从迁移包恢复…"), data});
    menu.push_back({Action::SignOut, QStringLiteral("退出登录"), true});
    return menu;
}

} // namespace AccountMenu
