#pragma once

#include <QException>
#include <QString>

// The error of every web service operation. `message` is a finished Chinese
// sentence shown to the operator unchanged; callers that care about the cause
// read `status`, never the text.
class DesktopAPIError : public QException {
public:
    DesktopAPIError(int status, QString message);

    int status() const noexcept { return m_status; }
    const QString& message() const noexcept { return m_message; }
    const QString& errorDescription() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    void raise() const override { throw *this; }
    DesktopAPIError* clone() const override { return new DesktopAPIError(*this); }

private:
    int m_status;
    QString m_message;
    QByteArray m_utf8;
};

// A failure of the network itself (no route, refused, timed out, cancelled):
// no HTTP reply came back. Carries the network library's own description.
class TransportError : public QException {
public:
    TransportError(int code, QString description);

    int code() const noexcept { return m_code; }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    void raise() const override { throw *this; }
    TransportError* clone() const override { return new TransportError(*this); }

private:
    int m_code;
    QString m_description;
    QByteArray m_utf8;
};

// The sentence a view shows for any failure of an account operation.
QString accountErrorText(const std::exception_ptr& error);
