/*
 * Runs a save and reports both an exception thrown at the start and a failure of the future
 * through the same callback.
 */
#include "catalog/sheetsave.h"

#include "composer/platerror.h"

#include <exception>
#include <utility>

void runSheetSave(QObject* context, const std::function<QFuture<void>()>& start,
                  std::function<void(const QString& message)> failed, std::function<void()> succeeded) {
    QFuture<void> saving;
    try {
        saving = start();
    } catch (const std::exception& failure) {
        failed(errorText(failure));
        return;
    }
    saving.then(context, [failed = std::move(failed), succeeded = std::move(succeeded)](QFuture<void> done) {
        try {
            // The future has already finished here, so this does not block; it rethrows a stored
            // exception.
            done.waitForFinished();
        } catch (const std::exception& failure) {
            failed(errorText(failure));
            return;
        }
        succeeded();
    });
}
