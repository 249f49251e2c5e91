#include "composer/platerror.h"

#include <cerrno>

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

bool isPassingError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EIO:
    case EINTR:
    case EAGAIN:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case EBUSY:
    case ETIMEDOUT:
    case ESTALE:
    case ENOTCONN:
    // A stick pulled, its driver ended, a share gone: the file may come back.
    case ECONNABORTED:
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
        return true;
    default:
        return false;
    }
}
