#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>

// The save of a catalogue sheet: `start` hands the sheet's values to the
// book (it may throw, or its future may fail); `failed` gets the message of
// either, `succeeded` runs once the values are stored. Nothing runs after
// `context` is gone.
void runSheetSave(QObject* context, const std::function<QFuture<void>()>& start,
                  std::function<void(const QString& message)> failed, std::function<void()> succeeded);
