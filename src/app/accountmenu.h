#pragma once

#include <QString>

#include <optional>
#include <vector>

// The items of the title bar's account menu, worked out afresh each time the
// menu opens from the window's state.
namespace AccountMenu {

enum class Action { Bind, Unbind, RenewRecovery, ExportAll, ChoosePreRestoreCopy, Restore, SignOut, Divider };

struct Inputs {
    // Whether a Bambu account is bound, as the latest monitor snapshot says;
    // absent before the first snapshot or when the service does not say.
    std::optional<bool> authenticated;
    bool legacy = false;     // the session shares the older web console's data
    bool busy = false;       // a long operation of the window runs
    bool draftReady = false; // the queue has been restored and is being saved
    bool unbinding = false;  // the unbinding request runs
    bool renewing = false;   // a recovery code is being renewed
};

struct Item {
    Action action = Action::Divider;
    QString text;
    bool enabled = true;
    bool operator==(const Item&) const = default;
};

std::vector<Item> items(const Inputs& inputs);

} // namespace AccountMenu
