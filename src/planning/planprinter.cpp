/*
 * Reduces a monitor snapshot to the printers a plan can name: filter by model and identity, drop
 * repeats, then sort by name.
 */
#include "planning/planprinter.h"

#include "account/monitorsnapshot.h"
#include "data/usertext.h"

#include <algorithm>

std::vector<PlanPrinter> printers(const std::optional<MonitorSnapshot>& snapshot) {
    std::vector<PlanPrinter> out;
    if (!snapshot)
        return out;
    static const QStringList admitted{QStringLiteral("A1"), QStringLiteral("BAMBU LAB A1"),
                                      QStringLiteral("N2S")};
    const std::vector<MonitoredPrinter>& all = snapshot->printers;
    for (const MonitoredPrinter& printer : all) {
        // A missing model becomes an empty string, which is not in the list; case and outer blanks
        // do not matter.
        if (!admitted.contains(printer.model.value_or(QString()).trimmed().toUpper()))
            continue;
        if (!printer.deviceID) {
            // The count covers the whole snapshot, other models included, and the printer itself,
            // hence the limit of one.
            const auto sameName = std::count_if(all.begin(), all.end(), [&](const MonitoredPrinter& other) {
                return other.name == printer.name;
            });
            // Two printers nobody can tell apart are never offered.
            if (sameName > 1)
                continue;
        }
        // Every admitted spelling is stored as A1, so repeats are matched by name and device
        // identifier alone.
        PlanPrinter entry{printer.name, QStringLiteral("A1"), printer.deviceID};
        if (std::find(out.begin(), out.end(), entry) == out.end())
            out.push_back(entry);
    }
    const QCollator collator = UserText::naturalCollator();
    std::stable_sort(out.begin(), out.end(), [&](const PlanPrinter& a, const PlanPrinter& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}
