/*
 * Keeps the logon autostart as an XDG desktop entry file. Enable writes the whole entry in one
 * step through QSaveFile, with the program path escaped in two layers by ExecValue.
 * RegisteredProgram reads the file back and undoes those layers in reverse order, first
 * UnescapeStringValue and then FirstArgument. IsEnabled and Disable look only at whether the file
 * exists.
 */
#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString EntryPath()
{
    // Follows XDG_CONFIG_HOME, falling back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/orbisto.desktop");
}

// The Exec value: the path as one quoted argument (", `, $ and \ escaped inside the quotes, % doubled
// so it is no field code), then the escapes of a string value of the entry file.
QString ExecValue(const QString& programPath)
{
    // First layer, quoting for the Exec command line. For example, /opt/my $app becomes "/opt/my
    // \$app", and 50% becomes "50%%".
    QString quoted = QStringLiteral("\"");
    for (const QChar c : programPath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';

    QString value;
    for (const QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else
            value += c;
    }
    return value;
}

QString UnescapeStringValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == u'n')
            out += u'\n';
        else if (next == u'r')
            out += u'\r';
        else if (next == u't')
            out += u'\t';
        else if (next == u's')
            out += u' ';
        else
            out += next;
    }
    return out;
}

// The first argument of an Exec value (after the string escapes are undone).
QString FirstArgument(const QString& exec)
{
    // A quoted argument runs to the first quote that is not preceded by a backslash, or to the end
    // if no closing quote comes. Inside it, a backslash is dropped and the next character is taken
    // literally. An unquoted argument runs to the first whitespace.
    QString arg;
    qsizetype i = 0;
    while (i < exec.size() && exec.at(i).isSpace())
        ++i;
    if (i < exec.size() && exec.at(i) == u'"') {
        for (++i; i < exec.size() && exec.at(i) != u'"'; ++i) {
            if (exec.at(i) == u'\\' && i + 1 < exec.size())
                ++i;
            arg += exec.at(i);
        }
    } else {
        for (; i < exec.size() && !exec.at(i).isSpace(); ++i)
            arg += exec.at(i);
    }
    // The doubled % is undone last, for quoted and unquoted arguments alike, so "50%%" gives 50%.
    return arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

} // namespace

namespace Autostart {

bool IsEnabled()
{
    return QFile::exists(EntryPath());
}

// Gives nothing when the file cannot be opened. Only the first Exec key of the [Desktop Entry]
// group counts.
std::optional<QString> RegisteredProgram()
{
    QFile file(EntryPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Each group header switches the state, so Exec keys of any other group, such as an
            // action group, are ignored.
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (inMainGroup && line.startsWith(u"Exec")) {
            const qsizetype eq = line.indexOf(u'=');
            // The key must be exactly Exec, so lines such as Exec[ru]=… or ExecFoo=… are passed
            // over.
            if (eq > 0 && QStringView(line).left(eq).trimmed() == u"Exec")
                return FirstArgument(UnescapeStringValue(line.mid(eq + 1).trimmed()));
        }
    }
    // The file exists but has no usable Exec key. The result is an empty string, which differs
    // from nothing.
    return QString();
}

bool Enable(const QString& programPath)
{
    const QString path = EntryPath();
    // Creates the autostart folder, and any missing parents, when absent.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Named, described and drawn as the installed program's own entry, so that the desktop's list of
    // startup programs shows it as Orbisto with its icon.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Orbisto\n"
                                         "Comment=Desktop agent of the Orbisto service\n"
                                         "Comment[ru]=Агент сервиса Orbisto\n"
                                         "Icon=orbisto\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(ExecValue(programPath));
    file.write(entry.toUtf8());
    // commit replaces the old entry only when all writing succeeded. Otherwise it returns false
    // and the previous file stays.
    return file.commit();
}

bool Disable()
{
    const QString path = EntryPath();
    // An entry that is already absent counts as success. False comes only from a failed removal.
    return !QFile::exists(path) || QFile::remove(path);
}

} // namespace Autostart
