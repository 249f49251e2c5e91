#pragma once

#include <QException>
#include <QString>

// The program's one error type. Its message is a finished Chinese sentence
// that every view shows unchanged. Deriving from QException lets it cross
// QtConcurrent and QFuture boundaries with its type intact.
class PlateError : public QException {
public:
    explicit PlateError(QString message);

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    void raise() const override { throw *this; }
    PlateError* clone() const override { return new PlateError(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text to show for any exception that reaches a view: a PlateError's
// message unchanged, otherwise the platform's own description.
QString errorText(const std::exception& error);
