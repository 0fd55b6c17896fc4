#pragma once

#include <QChar>
#include <QString>

// Process-wide number and date formats, initialised from the system locale. The reply parser fixes
// the decimal separator to '.' for the duration of a call through DecimalPointGuard.
struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    QString ShortDateFormat = QStringLiteral("dd.MM.yyyy"); // QLocale/QDate format string
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");    // QTime format string
};

TFormatSettings& FormatSettings();

// Re-reads the formats from QLocale::system(); the "C" locale falls back to the Russian formats.
void InitFormatSettingsFromSystem();

// Sets the decimal separator to '.' and restores the previous one when it goes out of scope,
// on every exit path. Guards nest: the innermost restores '.', the outermost the user's own.
class DecimalPointGuard
{
public:
    DecimalPointGuard();
    ~DecimalPointGuard();
    DecimalPointGuard(const DecimalPointGuard&) = delete;
    DecimalPointGuard& operator=(const DecimalPointGuard&) = delete;

private:
    QChar FSaved;
};
