#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// A small INI store with the reading and writing rules of the classic Windows profile functions:
// section and key names match without regard to case, values are read with surrounding blanks and
// one pair of enclosing quotes removed, at most 2047 characters, and every line the program does not
// write itself (unknown keys and sections, comments, odd lines) is kept as it was. The file is held
// in memory and written back in one piece, atomically, by UpdateFile. Bytes are Windows-1251.
class TIniFile
{
public:
    static constexpr qsizetype kMaxValueLength = 2047;

    TIniFile() = default;
    explicit TIniFile(QString path); // reads the file now; a missing file is an empty store

    const QString& FileName() const { return FPath; }

    // False when the file exists but could not be read; writing it back would lose what it holds.
    bool ReadOk() const { return FReadOk; }

    // `maxLength` lets the program's own long values (protected ones) past the usual cap.
    QString ReadString(QStringView section, QStringView key, const QString& fallback,
                       qsizetype maxLength = kMaxValueLength) const;
    std::int32_t ReadInteger(QStringView section, QStringView key, std::int32_t fallback) const;
    bool ReadBool(QStringView section, QStringView key, bool fallback) const;

    void WriteString(QStringView section, QStringView key, const QString& value);
    void WriteInteger(QStringView section, QStringView key, std::int32_t value);
    void WriteBool(QStringView section, QStringView key, bool value);

    // Writes the whole store to a temporary file in the same folder and renames it over the file,
    // so the old contents stay intact until the new ones are complete. False when nothing was written.
    bool UpdateFile() const;

    // The store as file bytes, and the reverse; used by UpdateFile and the constructor.
    QByteArray ToBytes() const;
    void SetBytes(const QByteArray& bytes);

    // Decimal with an optional sign, or hexadecimal after "0x", "0X" or "$" (up to 32 bits, taken as
    // two's complement); anything else is not an integer.
    static std::optional<std::int32_t> ParseInteger(QStringView text);

    // Blanks trimmed, one pair of enclosing single or double quotes dropped, capped at 2047 characters.
    static QString CleanValue(QStringView raw, qsizetype maxLength = kMaxValueLength);

    // How WriteString puts a value into its line: without line breaks, and enclosed in double quotes
    // when the reading rules would otherwise change it (outer blanks, enclosing quotes).
    static QString StoredForm(QStringView value);

private:
    qsizetype findSection(QStringView section) const; // index of the header line, or -1
    qsizetype sectionEnd(qsizetype header) const;     // index past the section's last line
    qsizetype findKey(QStringView section, QStringView key) const;

    QString FPath;
    QStringList FLines; // without line ends
    bool FCrLf = false; // line end of the file as read
    bool FReadOk = true;
};
