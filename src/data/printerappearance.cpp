/*
 * Carries a printer's appearance to JSON and back under the same three keys, each read as
 * required, so the struct's default model is not what a reader falls back on.
 */
#include "data/printerappearance.h"

#include "composer/json.h"

PrinterAppearance PrinterAppearance::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return PrinterAppearance{in.required<QString>(QStringLiteral("model")),
                             in.required<QString>(QStringLiteral("name")),
                             in.required<std::map<QString, QString>>(QStringLiteral("colors"))};
}

QJsonValue PrinterAppearance::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("model"), model)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("colors"), colors);
}
