#pragma once

#include <QString>

#include <stdexcept>

// An error raised by our own code and caught by the window-level handler that started the work.
class EOrbistoError : public std::runtime_error
{
public:
    explicit EOrbistoError(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};
