#pragma once

#include <QString>

#include <optional>
#include <vector>

struct MonitorSnapshot;

// A monitored printer a plan may be made for. The whole value is its
// identity: two entries of one name differ by their device identifier.
struct PlanPrinter {
    QString name{};
    QString model = QStringLiteral("A1");
    std::optional<QString> deviceID{};

    bool operator==(const PlanPrinter&) const = default;
};

// The printers of the snapshot a plan may use: A1 printers that can be told
// apart (a device identifier, or a name no other printer of the snapshot
// has), once each, in natural name order. Empty without a snapshot.
std::vector<PlanPrinter> printers(const std::optional<MonitorSnapshot>& snapshot);
