#pragma once

#include <QString>

#include <array>
#include <optional>

// The seven pages of the main window, in navigation order. Each page's raw
// value is also its title in the navigation.
enum class WorkspacePage { Monitor, Queue, Library, Products, Planning, History, Operations };

namespace WorkspacePages {

const std::array<WorkspacePage, 7>& all();
QString rawValue(WorkspacePage page);
// The page with this raw value; none for any other text.
std::optional<WorkspacePage> fromRawValue(const QString& text);

} // namespace WorkspacePages
