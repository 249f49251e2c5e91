#include "composer/failure.h"

#include "composer/platerror.h"

QString Failure::text(const std::exception_ptr& failure, const QString& unknown) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return unknown;
    }
}
