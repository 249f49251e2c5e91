/*
 * Gives each page a fixed text and finds the page again from it. fromRawValue() walks all() and
 * compares against rawValue(), so a page has to stand in both to be found by its text.
 */
#include "app/page.h"

namespace WorkspacePages {

const std::array<WorkspacePage, 7>& all() {
    static const std::array<WorkspacePage, 7> pages{
        WorkspacePage::Monitor,  WorkspacePage::Queue,   WorkspacePage::Library,   WorkspacePage::Products,
        WorkspacePage::Planning, WorkspacePage::History, WorkspacePage::Operations};
    return pages;
}

QString rawValue(WorkspacePage page) {
    switch (page) {
    case WorkspacePage::Monitor:
        return QStringLiteral("打印机监控");
    case WorkspacePage::Queue:
        return QStringLiteral("打印队列");
    case WorkspacePage::Library:
        return QStringLiteral("切片管理");
    case WorkspacePage::Products:
        return QStringLiteral("产品名录");
    case WorkspacePage::Planning:
        return QStringLiteral("排产规划");
    case WorkspacePage::History:
        return QStringLiteral("切片日志");
    case WorkspacePage::Operations:
        return QStringLiteral("生产管理");
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets the
    // compiler warn about a page without a text.
    return {};
}

std::optional<WorkspacePage> fromRawValue(const QString& text) {
    for (WorkspacePage page : all()) {
        if (rawValue(page) == text)
            return page;
    }
    return std::nullopt;
}

} // namespace WorkspacePages
