#include "TIniFile.h"

#include "common/AnsiCodePage.h"
#include "common/Logging.h"

#include <QFile>
#include <QSaveFile>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// The name of a "[name]" line, or nothing when the line is no section header.
std::optional<QStringView> headerName(QStringView line)
{
    const QStringView t = trimBlanks(line);
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    return trimBlanks(close < 0 ? t.sliced(1) : t.sliced(1, close - 1));
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The value of one digit in the given base, or -1.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= u'0' && u <= u'9')
        v = u - u'0';
    else if (u >= u'a' && u <= u'f')
        v = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        v = u - u'A' + 10;
    return v < base ? v : -1;
}

} // namespace

TIniFile::TIniFile(QString path) : FPath(std::move(path))
{
    QFile file(FPath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        FReadOk = false;
        return;
    }
    SetBytes(file.readAll());
    if (file.error() != QFileDevice::NoError) {
        FLines.clear();
        FReadOk = false;
    }
}

void TIniFile::SetBytes(const QByteArray& bytes)
{
    FCrLf = bytes.contains("\r\n");
    FLines = FromAnsi(bytes).split(QLatin1Char('\n'));
    // Every carriage return before a line end goes: one left as content would be written back in front
    // of the line feed and read as a CRLF end next time, so the file would change again at every save.
    for (QString& line : FLines) {
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A final line end leaves one empty piece behind; it is not a line of its own.
    if (!FLines.isEmpty() && FLines.constLast().isEmpty())
        FLines.removeLast();
}

QByteArray TIniFile::ToBytes() const
{
    const QString eol = FCrLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const QString& line : FLines)
        text += line + eol;
    return ToAnsi(text);
}

qsizetype TIniFile::findSection(QStringView section) const
{
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const auto name = headerName(FLines.at(i));
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

qsizetype TIniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < FLines.size() && !headerName(FLines.at(i)))
        ++i;
    return i;
}

qsizetype TIniFile::findKey(QStringView section, QStringView key) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return -1;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const QStringView line = FLines.at(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && sameName(trimBlanks(line.first(eq)), key))
            return i;
    }
    return -1;
}

QString TIniFile::CleanValue(QStringView raw, qsizetype maxLength)
{
    QStringView v = trimBlanks(raw);
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return v.first(std::min(v.size(), maxLength)).toString();
}

QString TIniFile::ReadString(QStringView section, QStringView key, const QString& fallback, qsizetype maxLength) const
{
    const qsizetype i = findKey(section, key);
    if (i < 0)
        return fallback;
    const QStringView line = FLines.at(i);
    return CleanValue(line.sliced(line.indexOf(QLatin1Char('=')) + 1), maxLength);
}

std::optional<std::int32_t> TIniFile::ParseInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.sliced(1);
    }
    bool hex = false;
    if (text.startsWith(QLatin1Char('$'))) {
        hex = true;
        text = text.sliced(1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        hex = true;
        text = text.sliced(2);
    }
    if (text.isEmpty())
        return std::nullopt;

    const int base = hex ? 16 : 10;
    std::uint64_t magnitude = 0;
    for (const QChar c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (hex) {
        // Hexadecimal covers the whole 32 bits; values above 0x7FFFFFFF wrap to negative ones.
        const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value)) : value;
    }
    if (negative ? magnitude > 0x80000000ull : magnitude > 0x7FFFFFFFull)
        return std::nullopt;
    const auto signedValue = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -signedValue : signedValue);
}

std::int32_t TIniFile::ReadInteger(QStringView section, QStringView key, std::int32_t fallback) const
{
    return ParseInteger(ReadString(section, key, QString())).value_or(fallback);
}

bool TIniFile::ReadBool(QStringView section, QStringView key, bool fallback) const
{
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

QString TIniFile::StoredForm(QStringView value)
{
    // A line break would end the line and could start keys or sections of its own.
    QString text = value.toString();
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    if (CleanValue(text) == text)
        return text;
    const QString quoted = QLatin1Char('"') + text + QLatin1Char('"');
    return CleanValue(quoted) == text ? quoted : text;
}

void TIniFile::WriteString(QStringView section, QStringView key, const QString& value)
{
    const QString line = key.toString() + QLatin1Char('=') + StoredForm(value);
    const qsizetype existing = findKey(section, key);
    if (existing >= 0) {
        FLines[existing] = line;
        return;
    }
    const qsizetype header = findSection(section);
    if (header < 0) {
        // A new section goes at the end, set off from the one before by an empty line.
        if (!FLines.isEmpty() && !trimBlanks(FLines.constLast()).isEmpty())
            FLines.append(QString());
        FLines.append(QLatin1Char('[') + section.toString() + QLatin1Char(']'));
        FLines.append(line);
        return;
    }
    // A new key follows the section's last non-empty line, ahead of any empty lines that part it
    // from the next section.
    qsizetype at = sectionEnd(header);
    while (at > header + 1 && trimBlanks(FLines.at(at - 1)).isEmpty())
        --at;
    FLines.insert(at, line);
}

void TIniFile::WriteInteger(QStringView section, QStringView key, std::int32_t value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(QStringView section, QStringView key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::UpdateFile() const
{
    if (FPath.isEmpty())
        return false;
    QSaveFile file(FPath);
    // Never fall back to writing the file in place: a failure must leave the old file whole.
    file.setDirectWriteFallback(false);
    const auto failed =
        [this](const QString& why) {
            qCWarning(lcSettings).noquote()
                << QStringLiteral("Настройки не сохранены: не удалось записать %1 (%2)").arg(FPath, why);
            return false;
        };
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    const QByteArray bytes = ToBytes();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    return file.commit() || failed(file.errorString());
}
