#pragma once

#include "account/monitorsnapshot.h"
#include "data/printerappearance.h"

#include <QColor>
#include <QLocale>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// Every text and colour of one printer card, from the printer record, the
// monitor's failure and the book's display settings. Pure: nothing here
// reports an error; unusable fields fall back to fixed texts and grey.
struct PrinterCardFacts {
    enum class Tone { Secondary, Orange, Positive, Accent };

    struct Chip {
        QString text;
        QString help;
        bool active = false;
        QColor colour;
    };

    struct Estimate {
        QString label;
        QString value;
    };

    using Preferences = std::optional<std::map<QString, PrinterAppearance>>;

    bool stale = false;
    PrinterAppearance appearance;
    QString displayName;
    QString nozzleLine;
    QString stateLabel;
    Tone tone = Tone::Secondary;
    std::optional<QString> jobLine;
    QString plateText;
    QString progressText;
    double progressValue = 0; // 0 to 100, for the bar
    QString remainingText;
    std::vector<Chip> chips;
    std::optional<Estimate> estimate;
    std::optional<QString> eventText;

    // `locale` formats progress and filament amounts.
    static PrinterCardFacts from(const MonitoredPrinter& printer, bool failurePresent,
                                 const Preferences& preferences, const QLocale& locale = QLocale());

    // The service's settings, else the book's entry under the printer's
    // identity, else the defaults.
    static PrinterAppearance appearanceOf(const MonitoredPrinter& printer, const Preferences& preferences);
    static Tone toneOf(const QString& state, bool stale, qint64 error);
    static QColor colour(Tone tone);
    static QString slotLabel(const std::optional<QString>& slot);
    // A colour text "#" and six hexadecimal digits; grey for anything else.
    static QColor swatch(const std::optional<QString>& text);
    // Rounded to the nearest whole number, ties to the even one, in the
    // locale's digits and grouping.
    static QString wholeNumber(double value, const QLocale& locale);
    static QString remainingTextOf(const std::optional<qint64>& minutes);
};
