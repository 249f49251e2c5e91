#pragma once

#include <QException>
#include <QString>

// The program's one error type. Its message is a finished Chinese sentence
// that every view shows unchanged. Deriving from QException lets it cross
// QtConcurrent and QFuture boundaries with its type intact.
class PlateError : public QException {
public:
    explicit PlateError(QString message);

    // A failure of the reading itself, not of what was read: the file could
    // not be reached for a permission, an I/O error or a lack of system
    // resources, or no process could be started to read it. The same read
    // may work later, and nothing was learnt about the file.
    static PlateError passing(QString message);

    const QString& message() const noexcept { return m_message; }
    // The errno of the failed system call it tells of, 0 for any other
    // failure: a caller that knows the step and the file can say it anew
    // (SystemError::failure).
    int systemError() const noexcept { return m_systemError; }
    PlateError& causedBy(int error) noexcept {
        m_systemError = error;
        return *this;
    }
    // The message is the reason alone ("磁盘空间已满"), thrown by a helper
    // that knows neither the step nor the file: its caller says both
    // (SystemError::inStep).
    bool isReasonOnly() const noexcept { return m_reasonOnly; }
    PlateError& asReasonOnly() noexcept {
        m_reasonOnly = true;
        return *this;
    }
    const char* what() const noexcept override { return m_utf8.constData(); }
    bool isPassing() const noexcept { return m_passing; }

    void raise() const override { throw *this; }
    PlateError* clone() const override { return new PlateError(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
    bool m_passing = false;
    bool m_reasonOnly = false;
    int m_systemError = 0;
};

// The text to show for any exception that reaches a view: a PlateError's
// message unchanged, otherwise the platform's own description.
QString errorText(const std::exception& error);
