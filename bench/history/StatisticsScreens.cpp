// Pictures of the statistics window for the documentation, on a seeded history (as the emulator seeds
// a demo profile): light, under a dark palette, and at twice the scale.
//
//   statistics_screens OUT_DIR [--dark] [--scale 2] [--name statistics] [--tab N] [--span N]

#include "DarkPalette.h"
#include "HistorySeeder.h"
#include "history/HistoryStore.h"
#include "history/window/StatisticsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The scale is read before QApplication is constructed because Qt reads QT_SCALE_FACTOR when
    // the application starts, so setting it afterwards would have no effect; "--scale 2" sets
    // QT_SCALE_FACTOR to "2".
    const int scaleAt = int(args.indexOf(QStringLiteral("--scale")));
    if (scaleAt >= 0 && scaleAt + 1 < args.size())
        qputenv("QT_SCALE_FACTOR", args[scaleAt + 1].toLatin1());
    QApplication app(argc, argv);
    // Returns the argument that follows the named option, or the fallback when the option is
    // absent or is the last argument; a trailing "--tab" with nothing after it yields "0".
    auto value = [&args](const QString& name, const QString& fallback) {
        const int at = int(args.indexOf(name));
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    // The first argument is always taken as the output directory, so at least one argument is
    // required.
    if (args.isEmpty()) {
        std::fputs("usage: statistics_screens OUT_DIR [--dark] [--scale F] [--name N] [--tab N] [--span N]\n", stderr);
        return 2;
    }
    if (args.contains(QStringLiteral("--dark"))) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette());
    }
    // The seeded history lives in a temporary directory that is removed when main returns, after
    // the picture is saved.
    QTemporaryDir dir;
    QString error;
    if (!SeedHistory(dir.path(), QStringLiteral("demo"), 120, 17, &error)) {
        std::fprintf(stderr, "not seeded: %s\n", qPrintable(error));
        return 1;
    }
    TStatisticsWindowSettings settings;
    settings.StoreFile = QDir(dir.path()).absoluteFilePath(HistoryFileName(QStringLiteral("demo")));
    settings.Login = QStringLiteral("demo");
    settings.DecimalSeparator = u',';
    TfrmStatistics window(settings);
    // The window lives on the stack, so it must not delete itself if it is closed.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(820, 600);
    // The span and tab are chosen before the window is shown, so the first paint already has them;
    // a value that is not a number converts to index 0.
    window.cmbSpan->setCurrentIndex(value(QStringLiteral("--span"), QStringLiteral("2")).toInt());
    window.tabCharts->setCurrentIndex(value(QStringLiteral("--tab"), QStringLiteral("0")).toInt());
    window.show();
    // Several rounds of event processing let the layout and the charts settle before the window is
    // grabbed.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const QString file =
        QDir(args.first())
            .absoluteFilePath(value(QStringLiteral("--name"), QStringLiteral("statistics")) + QStringLiteral(".png"));
    // The pixmap is saved in the format given by the ".png" suffix.
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "not saved: %s\n", qPrintable(file));
        return 1;
    }
    // The saved path is printed on standard output for the caller.
    std::printf("%s\n", qPrintable(file));
    return 0;
}
