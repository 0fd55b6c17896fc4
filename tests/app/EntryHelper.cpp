// A stand-in program for the entry-sequence tests. It runs the real sequence (settings, run lock,
// restart check, relaunch) with windows that decide by themselves, and writes what happened to the
// file named by ORBISTO_TEST_LOG, one word a line.
//
//   orbisto_entry_helper hold <name>   holds the named lock until killed; prints "held" once it has it;
//                                      ends with 1 when another owner holds it, 4 when it cannot be made
//   orbisto_entry_helper               the entry sequence (also how a relaunched copy starts);
//                                      ORBISTO_TEST_MODE chooses what the windows do:
//       reconnect  sign in; the first copy raises the restart signal and closes its main window
//       exit       sign in; the main window closes
//       abandon    leave the sign-in dialog; the relaunch is only logged
//       throw      the sign-in step raises an error
//       stay       sign in; the main window stays until a second copy asks this one to come forward,
//                  then it logs "forward" and closes
//       wait       the sign-in dialog waits until a second copy asks this one to come forward, then
//                  it logs "forward" and is left
//       editmenu   leave the sign-in dialog after logging an edit's standard context menu, one
//                  "menu:" line with the entries' texts
//       icon       leave the sign-in dialog after logging "icon" when a dialog and a message box
//                  carry the program's icon
#include "app/EntrySequence.h"
#include "mainwindow/uMain.h"
#include "platform/NamedLock.h"
#include "platform/ShellOpen.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

QString logPath()
{
    return qEnvironmentVariable("ORBISTO_TEST_LOG");
}

void writeLog(const char* word)
{
    QFile f(logPath());
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write(QByteArray(word) + '\n');
}

// How many copies started before this one (the log holds one "start" line per copy).
int earlierStarts()
{
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    return static_cast<int>(f.readAll().count("start\n"));
}

int holdLock(const QString& name)
{
    TNamedLock lock(name);
    if (lock.State() == TNamedLock::TState::AlreadyExists)
        return 1;
    if (!lock.Owned())
        return 4;
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

int runEntry(int argc, char** argv)
{
    const QString mode = qEnvironmentVariable("ORBISTO_TEST_MODE");
    const bool firstCopy = earlierStarts() == 0;
    writeLog("start");

    // What a request to come forward ends: the waiting sign-in or the staying main window.
    static QEventLoop* waitingSignIn = nullptr;
    static QWidget* stayingWindow = nullptr;

    TEntrySteps steps;
    steps.SignIn = [mode] {
        writeLog("signin");
        if (mode == QLatin1String("throw"))
            throw std::runtime_error("sign-in failed");
        if (mode == QLatin1String("wait")) {
            QEventLoop loop;
            waitingSignIn = &loop;
            loop.exec();
            waitingSignIn = nullptr;
            return int(QDialog::Rejected);
        }
        if (mode == QLatin1String("editmenu")) {
            QLineEdit edit;
            const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
            QStringList texts;
            for (const QAction* action : menu->actions())
                if (!action->isSeparator())
                    texts << action->text();
            writeLog(QStringLiteral("menu:%1").arg(texts.join(u'|')).toUtf8().constData());
        }
        if (mode == QLatin1String("icon")) {
            const QList<QSize> program = ApplicationIcon().availableSizes();
            const QDialog dialog;
            const QMessageBox box;
            if (!program.isEmpty() && dialog.windowIcon().availableSizes() == program &&
                box.windowIcon().availableSizes() == program)
                writeLog("icon");
        }
        const bool leave =
            mode == QLatin1String("abandon") || mode == QLatin1String("editmenu") || mode == QLatin1String("icon");
        return leave ? int(QDialog::Rejected) : int(QDialog::Accepted);
    };
    steps.BringForward = [] {
        writeLog("forward");
        if (waitingSignIn)
            waitingSignIn->quit();
        if (stayingWindow)
            stayingWindow->close();
    };
    steps.CreateMainWindow = [mode, firstCopy] {
        writeLog("mainwindow");
        auto window = std::make_unique<QWidget>();
        QWidget* w = window.get();
        if (mode == QLatin1String("stay")) {
            stayingWindow = w;
            return window;
        }
        QTimer::singleShot(0, w, [w, mode, firstCopy] {
            if (mode == QLatin1String("reconnect") && firstCopy)
                CreateProcessLock(kRestartLockName); // what the reconnect command does
            w->close();
        });
        return window;
    };
    steps.Relaunch = [mode] {
        writeLog("relaunch");
        if (mode == QLatin1String("reconnect"))
            RelaunchProgram();
    };
    const int rc = RunEntrySequence(argc, argv, steps);
    writeLog("end");
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "hold") == 0)
        return holdLock(QString::fromLocal8Bit(argv[2]));
    if (argc == 1)
        return runEntry(argc, argv);
    return 2;
}
