/*
 * Builds the program's errors and turns any exception into display text.
 */
#include "composer/platerror.h"

// The UTF-8 copy is a member so that what()'s pointer outlives the call.
PlateError::PlateError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8()) {}

PlateError PlateError::passing(QString message) {
    PlateError error(std::move(message));
    error.m_passing = true;
    return error;
}

QString errorText(const std::exception& error) {
    if (auto plate = dynamic_cast<const PlateError*>(&error))
        return plate->message();
    return QString::fromUtf8(error.what());
}
