#pragma once

#include "data/printerappearance.h"

#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// One printer as the cloud monitor reports it. Only ever decoded from the
// service's reply; never stored or encoded.
struct MonitoredPrinter {
    struct Filament {
        std::optional<QString> slot; // tray number, or "254" for the external spool
        std::optional<QString> color;
        std::optional<QString> material;
        std::optional<bool> active;
        static Filament fromJson(const QJsonValue& value);
    };

    struct Event {
        double at = 0; // seconds since 1970, fractions kept
        std::optional<QString> state;
        std::optional<QString> code;
        std::optional<QString> label;
        static Event fromJson(const QJsonValue& value);
    };

    // The service's estimate of the filament left, in grams.
    struct Spool {
        std::optional<double> remaining;
        std::optional<double> afterCurrent;
        std::optional<bool> uncertain; // the amounts are upper limits only
        static Spool fromJson(const QJsonValue& value);
    };

    std::optional<bool> controllable;
    std::optional<PrinterAppearance> appearance;
    QString name;
    std::optional<QString> deviceID;
    std::optional<QString> model;
    std::optional<QString> state;
    std::optional<QString> fileName;
    std::optional<qint64> plateCurrent;
    std::optional<qint64> plateTotal;
    std::optional<double> progress;
    std::optional<qint64> remaining; // minutes
    std::optional<QString> nozzleDiameter;
    std::optional<QString> nozzleType;
    std::optional<qint64> printError;
    std::optional<bool> stale;
    std::optional<QString> updatedAt;
    std::optional<std::vector<Filament>> filaments;
    std::optional<std::vector<Event>> events;
    std::optional<Spool> spool;

    // The printer's identity in every list and the key of its display
    // settings: the device identifier (even an empty one), else "name:" and
    // the name, so renaming such a printer gives it a new identity.
    QString id() const;

    // State code -> label shown to the operator.
    static const std::map<QString, QString>& statusNames();
    // The label of `state`; "状态待确认" for an absent or unknown state.
    QString statusLabel() const;

    static MonitoredPrinter fromJson(const QJsonValue& value);
};

// The cloud monitor's whole status reply.
struct MonitorSnapshot {
    std::optional<QString> connection;
    std::optional<bool> authenticated;
    std::optional<bool> live;
    std::optional<QString> notice;
    std::optional<QString> updatedAt; // ISO-8601 text as received
    std::optional<qint64> refreshIntervalSeconds;
    std::vector<MonitoredPrinter> printers;

    static MonitorSnapshot fromJson(const QJsonValue& value);
};
