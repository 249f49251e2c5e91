#pragma once

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>

class PrintHistoryStore;
class ProductionStore;
class SliceCatalogStore;
struct AccountFiles;

// Where the window finds each account's data and the stores that serve it.
// The program uses the data root of the user and the process's stores;
// tests hand in a temporary root with stores of their own.
struct AccountServices {
    QString dataRoot;
    ProductionStore* production = nullptr;
    PrintHistoryStore* history = nullptr;
    std::function<SliceCatalogStore&(const QString& user)> library;
    std::function<QDateTime()> now;

    // The user's data root and the process's stores.
    static AccountServices standard();

    AccountFiles files(const QString& user) const;
    // Finishes once every store call made so far for `user` has ended.
    QFuture<void> settled(const QString& user) const;
};
