/*
 * Sorts a stored exception by rethrowing it and letting the order of the catch clauses pick the
 * answer; the pointer must hold an exception, since rethrowing a null one is undefined.
 */
#include "composer/failure.h"

#include "composer/platerror.h"

#include <new>

QString Failure::text(const std::exception_ptr& failure, const QString& unknown, const QString& outOfMemory) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc& error) {
        // bad_alloc derives from std::exception, so it is caught first or this choice would never
        // be reached.
        return outOfMemory.isEmpty() ? errorText(error) : outOfMemory;
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return unknown;
    }
}

bool Failure::isOutOfMemory(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool Failure::isPassing(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PlateError& error) {
        return error.isPassing();
    } catch (...) {
        return false;
    }
}
