#pragma once

#include <QJsonValue>
#include <QString>

#include <map>

// How one printer is shown on the monitor page. The same JSON form travels in
// the web service's printer records, where a saved appearance comes back.
struct PrinterAppearance {
    // "自动" lets the monitor page pick the picture from the reported model.
    QString model = QStringLiteral("自动");
    QString name{};
    // Filament slot identifier -> colour hex text.
    std::map<QString, QString> colors{};

    bool operator==(const PrinterAppearance&) const = default;

    static PrinterAppearance fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
