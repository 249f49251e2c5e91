#pragma once

#include "composer/swapoptions.h"
#include "data/productionplan.h"
#include "data/queuedraft.h"

#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// The texts stored in BatchRecord::state.
namespace BatchState {
inline const QString exported = QStringLiteral("已导出");
inline const QString opened = QStringLiteral("已打开");
inline const QString machineStarted = QStringLiteral("机器已开始");
inline const QString machineFinished = QStringLiteral("机器报告结束");
inline const QString machineFailed = QStringLiteral("机器报告失败");
inline const QString accepted = QStringLiteral("已验收");
} // namespace BatchState

// The book's memory of one exported continuous print.
struct BatchRecord {
    // Also names the print log receipt and the archived copy in "outputs";
    // its first 8 characters are matched against the printer's job name.
    QUuid id = QUuid::createUuid();
    std::optional<QUuid> plan{};
    std::optional<int> index{}; // the plan's rack batch number
    double created = referenceNow();
    std::optional<QString> printer{};
    QString name{}; // file name of the exported print
    std::vector<QueueDraft::Row> rows{};
    // Row position in `rows` -> good plates accepted for that row. Written
    // as a JSON object whose member names are the positions in decimal.
    std::map<qint64, qint64> accepted{};
    QString state = BatchState::exported;
    std::optional<double> machineStarted{};
    std::optional<double> machineEnded{};
    std::optional<QString> deviceID{}; // key of ProductionBook::machines
    std::optional<bool> archived{};
    std::optional<qint64> acceptedUnits{};
    std::optional<double> materialCost{};
    std::optional<double> hardwareCost{};
    std::optional<SwapOptions> options{};

    bool operator==(const BatchRecord&) const = default;

    // Good plates accepted for the row at `position` (0 when none recorded).
    qint64 acceptedCount(std::size_t position) const;
    // The rows still short of their copies, each with the copies it lacks,
    // in row order: what a reprint of the batch queues.
    std::vector<QueueDraft::Row> remaining() const;

    static BatchRecord fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
