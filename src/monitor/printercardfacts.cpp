/*
 * Derives a printer card's texts, colours and numbers from one record in a single pass. Staleness
 * is settled first, because it overrides the state label and the tone and suppresses the spool
 * estimate. The display settings come next, since the name and the chip colours take their values
 * from them before falling back to the record. The small static helpers each turn one raw value
 * into its shown form and hold its fallback.
 */
#include "monitor/printercardfacts.h"

#include "composer/json.h"
#include "look/palette.h"
#include "monitor/monitorcolours.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {
// The match is exact, including case.
bool isOneOf(const QString& state, std::initializer_list<const char*> states) {
    for (const char* candidate : states) {
        if (state == QLatin1String(candidate))
            return true;
    }
    return false;
}

const QString unknownAmount = QStringLiteral("待获取用量");
} // namespace

// The first source that exists is taken whole; settings are not merged field by field, so an empty
// name in it is not filled from the next source.
PrinterAppearance PrinterCardFacts::appearanceOf(const MonitoredPrinter& printer,
                                                 const Preferences& preferences) {
    if (printer.appearance)
        return *printer.appearance;
    if (preferences) {
        const auto found = preferences->find(printer.id());
        if (found != preferences->end())
            return found->second;
    }
    return PrinterAppearance();
}

// The order decides: a stale record is Secondary even with an error, and an error above zero turns
// a FINISH orange. Empty or unlisted states end as Secondary.
PrinterCardFacts::Tone PrinterCardFacts::toneOf(const QString& state, bool stale, qint64 error) {
    if (stale)
        return Tone::Secondary;
    if (error > 0 || isOneOf(state, {"FAILED", "PAUSE"}))
        return Tone::Orange;
    if (state == QLatin1String("FINISH"))
        return Tone::Positive;
    if (isOneOf(state, {"RUNNING", "PREPARE", "SLICING"}))
        return Tone::Accent;
    return Tone::Secondary;
}

QColor PrinterCardFacts::colour(Tone tone) {
    switch (tone) {
    case Tone::Orange:
        return MonitorColours::orange();
    case Tone::Positive:
        return Palette::positive();
    case Tone::Accent:
        return Palette::accent();
    case Tone::Secondary:
        break;
    }
    return Palette::secondary();
}

// Slots are counted from zero but shown from one, so "0" reads as 槽 1. 254 must be tested before
// the number is parsed, or it would show as 槽 255. A missing or unparsable slot gets the label
// without a number.
QString PrinterCardFacts::slotLabel(const std::optional<QString>& slot) {
    if (!slot || slot->isEmpty())
        return QStringLiteral("槽位");
    if (*slot == QLatin1String("254"))
        return QStringLiteral("外置");
    const std::optional<qint64> number = Json::parseWholeNumber(*slot);
    // The largest slot number has no successor to show.
    if (!number || *number == std::numeric_limits<qint64>::max())
        return QStringLiteral("槽位");
    return QStringLiteral("槽 ") + QString::number(*number + 1);
}

QColor PrinterCardFacts::swatch(const std::optional<QString>& text) {
    static const QRegularExpression hex(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9A-Fa-f]+")));
    if (!text || text->size() != 7 || !text->startsWith(QLatin1Char('#')))
        return MonitorColours::grey();
    const QString digits = text->mid(1);
    if (!hex.match(digits).hasMatch())
        return MonitorColours::grey();
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 16);
    if (!ok)
        return MonitorColours::grey();
    const auto bits = quint64(value);
    // "#FF9500" is parsed as one number, whose three bytes give red 255, green 149 and blue 0.
    return QColor(int((bits >> 16) & 0xFF), int((bits >> 8) & 0xFF), int(bits & 0xFF));
}

QString PrinterCardFacts::wholeNumber(double value, const QLocale& locale) {
    // In the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
    // Infinity and NaN take the branch that formats the double, since converting them to an
    // integer is undefined.
    const double rounded = std::nearbyint(value);
    // Beyond 2^53 every double is already whole and may not fit an integer.
    if (!std::isfinite(rounded) || std::fabs(rounded) > 9.0e15)
        return locale.toString(rounded, 'f', 0);
    return locale.toString(qlonglong(rounded));
}

// A negative time counts as missing. Hours appear from 60 minutes on, with the minutes kept even
// when zero: 60 gives 1 小时 0 分 and 135 gives 2 小时 15 分.
QString PrinterCardFacts::remainingTextOf(const std::optional<qint64>& minutes) {
    if (!minutes || *minutes < 0)
        return QStringLiteral("—");
    if (*minutes < 60)
        return QString::number(*minutes) + QStringLiteral(" 分");
    return QString::number(*minutes / 60) + QStringLiteral(" 小时 ") + QString::number(*minutes % 60) +
           QStringLiteral(" 分");
}

PrinterCardFacts PrinterCardFacts::from(const MonitoredPrinter& printer, bool failurePresent,
                                        const Preferences& preferences, const QLocale& locale) {
    PrinterCardFacts facts;
    // A failure of the monitor makes the card stale whatever the record says about itself.
    facts.stale = printer.stale.value_or(false) || failurePresent;
    const QString state = printer.state.value_or(QString());
    facts.appearance = appearanceOf(printer, preferences);
    facts.displayName = facts.appearance.name.isEmpty() ? printer.name : facts.appearance.name;

    static const std::map<QString, QString> nozzleTypes{
        {QStringLiteral("stainless_steel"), QStringLiteral("不锈钢")},
        {QStringLiteral("hardened_steel"), QStringLiteral("硬化钢")}};
    if (printer.nozzleDiameter && !printer.nozzleDiameter->isEmpty()) {
        facts.nozzleLine = QStringLiteral("喷嘴 ") + *printer.nozzleDiameter + QStringLiteral(" mm");
        // A nozzle type outside the table is left out, and the line keeps just the diameter.
        const auto type = nozzleTypes.find(printer.nozzleType.value_or(QString()));
        if (type != nozzleTypes.end())
            facts.nozzleLine += QStringLiteral(" · ") + type->second;
    } else {
        facts.nozzleLine = QStringLiteral("喷嘴参数待上报");
    }

    facts.stateLabel = facts.stale ? QStringLiteral("历史状态") : printer.statusLabel();
    facts.tone = toneOf(state, facts.stale, printer.printError.value_or(0));

    // In these states a file name still in the record is not shown as a job.
    if (printer.fileName && !printer.fileName->isEmpty() && !isOneOf(state, {"IDLE", "OFFLINE", "UNKNOWN"}))
        facts.jobLine = *printer.fileName;

    // A total below two, or none, gives the plain progress title. With a total of 3, a current
    // plate of 2 reads 第 2 / 3 盘, and a missing or zero one reads 共 3 盘.
    if (printer.plateTotal && *printer.plateTotal >= 2) {
        if (printer.plateCurrent && *printer.plateCurrent >= 1)
            facts.plateText =
                QStringLiteral("第 %1 / %2 盘").arg(*printer.plateCurrent).arg(*printer.plateTotal);
        else
            facts.plateText = QStringLiteral("共 %1 盘").arg(*printer.plateTotal);
    } else {
        facts.plateText = QStringLiteral("打印进度");
    }

    if (printer.progress) {
        facts.progressText = wholeNumber(*printer.progress, locale) + QStringLiteral("%");
        const double value = *printer.progress;
        // Only the bar is clamped: 120 shows as 120% beside a full bar. The negated comparison
        // also sends NaN to 0.
        facts.progressValue = !(value > 0) ? 0 : (value > 100 ? 100 : value);
    } else {
        facts.progressText = QStringLiteral("—");
    }
    facts.remainingText = remainingTextOf(printer.remaining);

    if (printer.filaments) {
        for (const MonitoredPrinter::Filament& filament : *printer.filaments) {
            Chip chip;
            const QString label = slotLabel(filament.slot);
            chip.text = filament.material ? label + QLatin1Char(' ') + *filament.material : label;
            chip.active = filament.active.value_or(false);
            chip.help = chip.active ? label + QStringLiteral(" · 当前选用") : label;
            const auto own = facts.appearance.colors.find(filament.slot.value_or(QString()));
            // A colour set for the slot replaces the reported one even if it is unusable; the chip
            // is then grey, not the reported colour.
            chip.colour = swatch(own != facts.appearance.colors.end() ? std::optional<QString>(own->second)
                                                                      : filament.color);
            facts.chips.push_back(chip);
        }
    }

    // A stale record gets no estimate, because its amounts may no longer hold.
    if (printer.spool && !facts.stale) {
        const MonitoredPrinter::Spool& spool = *printer.spool;
        std::optional<double> amount;
        Estimate estimate;
        // During a job, a paused one included, the amount is what the spool will hold afterwards.
        // If that is missing, the text says the amount is unknown and does not fall back to the
        // remaining amount.
        if (isOneOf(state, {"RUNNING", "PREPARE", "SLICING", "PAUSE"})) {
            estimate.label = QStringLiteral("任务结束后耗材余量上限");
            amount = spool.afterCurrent;
        } else {
            estimate.label = spool.uncertain.value_or(false) ? QStringLiteral("耗材余量上限")
                                                             : QStringLiteral("耗材预计余量");
            // A finished job prefers the amount after it: with 120 after and 300 remaining, FINISH
            // shows 120 g while IDLE shows 300 g.
            amount =
                state == QLatin1String("FINISH") && spool.afterCurrent ? spool.afterCurrent : spool.remaining;
        }
        estimate.value = amount ? wholeNumber(*amount, locale) + QStringLiteral(" g") : unknownAmount;
        facts.estimate = estimate;
    }

    if (printer.events && !printer.events->empty())
        facts.eventText = QStringLiteral("设备事件 · ") + QString::number(printer.events->size());
    return facts;
}
