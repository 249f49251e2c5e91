#include "account/desktopapierror.h"

#include "composer/platerror.h"

DesktopAPIError::DesktopAPIError(int status, QString message)
    : m_status(status)
    , m_message(std::move(message))
    , m_utf8(m_message.toUtf8()) {}

TransportError::TransportError(int code, QString description)
    : m_code(code)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8()) {}

QString accountErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DesktopAPIError& apiError) {
        return apiError.message();
    } catch (const TransportError& transport) {
        return transport.description();
    } catch (const std::exception& other) {
        return errorText(other);
    } catch (...) {
        return QStringLiteral("发生未知错误。");
    }
}
