#pragma once

#include "data/product.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

// One bill-of-materials line, or one plate output, as the operator types
// it. Nothing is checked until `amounts` converts a whole list.
struct ComponentDraft {
    QUuid id = QUuid::createUuid(); // identity inside the list; never stored
    QString code{};                 // empty while none is chosen
    QString quantity{};
    QString name{};
    QString stockCode{};
    bool external = false;
    std::vector<QString> colorIDs{};

    ComponentDraft() = default;
    // A fresh identity: a line read back never reuses one.
    explicit ComponentDraft(const ComponentAmount& amount);

    bool operator==(const ComponentDraft&) const = default;

    // A whole decimal number: an optional sign, then digits only, in the
    // signed 64-bit range; none otherwise.
    static std::optional<qint64> readQuantity(const QString& text);

    // The checked lines sorted by code. Throws PlateError "请为每项选择不同的
    // 组件编号，并填写 1–10,000 的整数数量。" for any fault of the list.
    static std::vector<ComponentAmount> amounts(const std::vector<ComponentDraft>& drafts,
                                                const QStringList& allowed);
};
