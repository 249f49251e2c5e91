#pragma once

#include "composer/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

// The record of one exported continuous-print file. Made after every export;
// stored in the print log only once the operator opens the file.
struct ExportReceipt {
    // One queue row of the export.
    struct Item {
        int id = 1;   // position in the queue, from 1
        QString name; // file name of the plate's source 3MF
        int plate = 1;
        int count = 1; // copies
        std::optional<QByteArray> preview;

        Item() = default;
        Item(int id, QString name, int plate, int count, std::optional<QByteArray> preview = std::nullopt)
            : id(id)
            , name(std::move(name))
            , plate(plate)
            , count(count)
            , preview(std::move(preview)) {}

        bool operator==(const Item&) const = default;

        static Item fromJson(const QJsonValue& value);
        QJsonValue toJson() const;
    };

    QUuid id;           // also the id of the batch record the export made
    QString path;       // where the file was written
    double generatedAt; // seconds since 2001-01-01 UTC
    QString profile;    // display title of the kit profile
    int swaps = 0;
    std::vector<Item> items;
    std::optional<double> openedAt; // last opening from the export prompt
    std::optional<double> printedAt;

    ExportReceipt()
        : generatedAt(0) {}
    ExportReceipt(QUuid id, QString path, double generatedAt, QString profile, int swaps,
                  std::vector<Item> items, std::optional<double> openedAt = std::nullopt,
                  std::optional<double> printedAt = std::nullopt)
        : id(id)
        , path(std::move(path))
        , generatedAt(generatedAt)
        , profile(std::move(profile))
        , swaps(swaps)
        , items(std::move(items))
        , openedAt(openedAt)
        , printedAt(printedAt) {}

    QUrl url() const;
    // The exported file's name without any folder.
    QString filename() const;
    // Plates printed, copies included.
    qint64 plateCount() const;

    // Swaps in a file of these items: every copy but the last is followed by
    // a swap, the last too when a swap follows the last plate.
    static int swapCount(const std::vector<Item>& items, bool finalSwap);

    bool operator==(const ExportReceipt&) const = default;

    static ExportReceipt fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
