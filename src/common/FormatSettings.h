#pragma once

#include <QChar>
#include <QString>

// Process-wide number and date formats, initialised from the system locale. Every number shown to the
// user is written with this separator, whenever it is written; reading service replies never uses it.
struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    QString ShortDateFormat = QStringLiteral("dd.MM.yyyy"); // QLocale/QDate format string
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");    // QTime format string
};

TFormatSettings& FormatSettings();

// Re-reads the formats from QLocale::system(); the "C" locale falls back to the Russian formats.
void InitFormatSettingsFromSystem();
