/*
 * Decides, before the application object exists, whether the command line ends the program. First
 * the options Qt reads itself are removed, along with any values they take. Everything from "--"
 * onward is kept unfiltered. If only argv[0] is left, the program runs as usual. Otherwise
 * QCommandLineParser checks the rest against -h/--help and -v/--version. An unknown option, a bad
 * parse or a stray argument gives a refusal with exit code 2 on stderr. A known option gives help
 * or version text on stdout. HandleCommandLine converts argv, prints the outcome and passes its
 * exit code back.
 */
#include "CommandLine.h"

#include "platform/BuildConfig.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

// Options of QGuiApplication and QApplication, with whether a value follows. Qt accepts them with
// one dash or two, and a value also after '='.
struct TQtOption
{
    const char* Name;
    bool TakesValue;
};
// Names are stored without dashes; QtOptionLength strips the dashes before comparing.
constexpr TQtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowtitle", true},
    {"title", true},
    {"qwindowicon", true},
    {"icon", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"style", true},
    {"stylesheet", true},
    {"reverse", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
    {"widgetcount", false},
    {"testability", false},
};

// How many arguments from `i` on belong to one of Qt's own options (0: none).
int QtOptionLength(const QStringList& arguments, qsizetype i)
{
    // Two leading dashes become one, so "--style=x" and "-style=x" are examined alike. After that
    // a dash and at least one more character are required, so "-" and plain words give 0.
    QString arg = arguments.at(i);
    if (arg.startsWith(QLatin1String("--")))
        arg.remove(0, 1);
    if (!arg.startsWith(u'-') || arg.size() < 2)
        return 0;
    arg.remove(0, 1);
    // qmljsdebugger is recognised only in its "=value" form, which is always one argument.
    if (arg.startsWith(QLatin1String("qmljsdebugger=")))
        return 1;
    const qsizetype eq = arg.indexOf(u'=');
    const QString name = eq < 0 ? arg : arg.left(eq);
    for (const TQtOption& option : kQtOptions) {
        if (name != QLatin1String(option.Name))
            continue;
        // A flag given a value, such as "-reverse=1", is not counted as Qt's; it stays for the
        // parser and is refused.
        if (!option.TakesValue)
            return eq < 0 ? 1 : 0;
        if (eq >= 0)
            return 1;
        // A value option without '=' also takes the next argument: "-style fusion" gives 2. As the
        // last argument it gives 0, so it stays for the parser.
        return i + 1 < arguments.size() ? 2 : 0;
    }
    return 0;
}

QString HelpText()
{
    return QStringLiteral("Использование: orbisto [параметр]\n"
                          "Агент сервиса Orbisto: сводка по счёту, серфинг, рефералы и биржи.\n"
                          "Без параметров открывает окно входа, после входа — главное окно.\n"
                          "\n"
                          "Параметры:\n"
                          "  -h, --help     показать эту справку и выйти\n"
                          "  -v, --version  показать версию программы и выйти\n");
}

QString VersionText()
{
    return QStringLiteral("Orbisto, версия %1\n").arg(BuildConfig::VersionText());
}

// Refusals print nothing to stdout and leave exit code 2.
TCommandLineOutcome Refusal(const QString& what)
{
    TCommandLineOutcome outcome;
    outcome.ExitCode = 2;
    outcome.Err = QStringLiteral("orbisto: %1; справка: orbisto --help\n").arg(what);
    return outcome;
}

} // namespace

std::optional<TCommandLineOutcome> EarlyCommandLineOutcome(const QStringList& arguments)
{
    // The program name stays first because QCommandLineParser::parse skips the first element as
    // the application name.
    QStringList ours;
    if (!arguments.isEmpty())
        ours << arguments.first();
    for (qsizetype i = 1; i < arguments.size();) {
        // Words after "--" reach the parser as positional arguments and are then refused as extra.
        if (arguments.at(i) == QLatin1String("--")) {
            ours << arguments.mid(i);
            break;
        }
        if (const int length = QtOptionLength(arguments, i); length > 0) {
            i += length;
            continue;
        }
        ours << arguments.at(i++);
    }
    // For example, "orbisto -style fusion" leaves only the program name, so Qt handles it and no
    // outcome is returned.
    if (ours.size() <= 1)
        return std::nullopt;

    QCommandLineParser parser;
    // "-platform" alone (its value missing) is one unknown word, not seven letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    const bool parsed = parser.parse(ours);
    // Unknown options are checked before the parse result so the message can name the option. A
    // one-letter name is shown with one dash and a longer one with two, e.g. "-x" appears as "-x"
    // and "-foo" as "--foo".
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return Refusal(QStringLiteral("неизвестный параметр «%1%2»")
                           .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
    }
    if (!parsed)
        return Refusal(QStringLiteral("неверная запись параметров"));
    if (!parser.positionalArguments().isEmpty())
        return Refusal(QStringLiteral("лишний аргумент «%1»").arg(parser.positionalArguments().first()));

    TCommandLineOutcome outcome;
    // When both options are given, help wins over version.
    outcome.Out = parser.isSet(help) ? HelpText() : VersionText();
    return outcome;
}

std::optional<int> HandleCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto outcome = EarlyCommandLineOutcome(arguments);
    if (!outcome)
        return std::nullopt;
    // Both texts are encoded in the local 8-bit encoding so the Russian messages match the
    // terminal. Only stdout is flushed explicitly.
    const QByteArray out = outcome->Out.toLocal8Bit();
    const QByteArray err = outcome->Err.toLocal8Bit();
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    std::fwrite(err.constData(), 1, static_cast<size_t>(err.size()), stderr);
    std::fflush(stdout);
    return outcome->ExitCode;
}
