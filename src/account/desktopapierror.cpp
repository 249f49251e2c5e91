/*
 * Each exception keeps its sentence as UTF-8 beside the QString, so the pointer from what() stays
 * valid as long as the exception does.
 */
#include "account/desktopapierror.h"

#include "composer/failure.h"
#include "composer/platerror.h"

// m_utf8 is built from m_message, so m_message must stay declared first.
DesktopAPIError::DesktopAPIError(int status, QString message)
    : m_status(status)
    , m_message(std::move(message))
    , m_utf8(m_message.toUtf8()) {}

TransportError::TransportError(int code, QString description)
    : m_code(code)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8()) {}

QString accountErrorText(const std::exception_ptr& error) {
    // Both errors carry their sentence as their description.
    return Failure::text(error);
}
