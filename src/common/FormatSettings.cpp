#include "FormatSettings.h"

#include <QLocale>

TFormatSettings& FormatSettings()
{
    static TFormatSettings settings;
    return settings;
}

void InitFormatSettingsFromSystem()
{
    // A system without regional settings (the "C" locale of a bare session) gets the Russian formats the
    // service and our users write in, rather than ISO dates that no service date would ever parse as.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Russian, QLocale::Russia);
    auto& s = FormatSettings();
    const QString point = locale.decimalPoint();
    s.DecimalSeparator = point.isEmpty() ? QLatin1Char('.') : point.front();
    s.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    s.LongTimeFormat = locale.timeFormat(QLocale::LongFormat);
    // Qt's long time format may carry a time-zone name; the program shows local wall-clock times only.
    s.LongTimeFormat.remove(QLatin1Char('t'));
    s.LongTimeFormat = s.LongTimeFormat.trimmed();
}
