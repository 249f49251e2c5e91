/*
 * Converts component lines between stored amounts and the text the operator types. Building a
 * draft turns absent optional values into empty ones, and `amounts` reverses that: empty values
 * become absent, the whole list is validated, and only then is it sorted. Quantities pass through
 * `readQuantity`, whose failures are left for the list check to report.
 */
#include "catalog/componentdraft.h"

#include <algorithm>

ComponentDraft::ComponentDraft(const ComponentAmount& amount)
    : code(amount.code)
    , quantity(QString::number(amount.quantity))
    , name(amount.name.value_or(QString()))
    , stockCode(amount.stockCode.value_or(QString()))
    , external(amount.isExternal())
    , colorIDs(amount.colorIDs.value_or(std::vector<QString>())) {}

std::optional<qint64> ComponentDraft::readQuantity(const QString& text) {
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    // Counted away from zero in the negative range, which reaches one
    // further than the positive one.
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests before multiplying, because signed overflow is undefined. At -922337203685477580 a
        // next digit 8 passes and lands exactly on the minimum, while 9 is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so an unsigned "9223372036854775808" is refused
        // here, while the same digits after a minus are accepted.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::vector<ComponentAmount> ComponentDraft::amounts(const std::vector<ComponentDraft>& drafts,
                                                     const QStringList& allowed) {
    std::vector<ComponentAmount> lines;
    lines.reserve(drafts.size());
    for (const ComponentDraft& draft : drafts) {
        ComponentAmount line;
        line.code = draft.code;
        // Unreadable text becomes 0, so it reaches the same list check as a number out of range.
        line.quantity = readQuantity(draft.quantity.trimmed()).value_or(0);
        const QString name = draft.name.trimmed();
        if (!name.isEmpty())
            line.name = name;
        // An external line drops its colours, even if the draft still holds some.
        if (draft.external)
            line.external = true;
        else if (!draft.colorIDs.empty())
            line.colorIDs = draft.colorIDs;
        if (!draft.stockCode.isEmpty())
            line.stockCode = draft.stockCode;
        lines.push_back(std::move(line));
    }
    ComponentAmount::validate(lines, allowed);
    std::stable_sort(
        lines.begin(), lines.end(),
        [](const ComponentAmount& left, const ComponentAmount& right) { return left.code < right.code; });
    return lines;
}
