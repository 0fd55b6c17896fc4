#include "EntrySequence.h"

#include "app/QtTranslations.h"
#include "app/uConfig.h"
#include "app/uLogin.h"
#include "common/ErrorBoxWindow.h"
#include "common/FormatSettings.h"
#include "history/HistoryJournal.h"
#include "history/HistoryModule.h"
#include "mainwindow/ClickLabelAccessible.h"
#include "mainwindow/uMain.h"
#include "platform/InstanceBeacon.h"
#include "platform/NamedLock.h"
#include "platform/ShellOpen.h"
#include "protocol/uDispatch.h"
#include "protocol/uTypes.h"
#include "settings/uSetup.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

namespace {

// Owns the single settings object: created before everything, destroyed (and so saved) after everything.
class TSetupOwner
{
public:
    TSetupOwner() : FSetup(std::make_unique<TSetup>()) { Setup = FSetup.get(); }
    ~TSetupOwner()
    {
        FSetup.reset();
        Setup = nullptr;
    }
    TSetupOwner(const TSetupOwner&) = delete;
    TSetupOwner& operator=(const TSetupOwner&) = delete;

private:
    std::unique_ptr<TSetup> FSetup;
};

// Ends the message loop when the main window is closed. The application does not quit on its own when
// its last window disappears: the login dialog closes before the main window exists, and the main
// window hides to the tray while the program keeps running.
class TQuitWhenClosed : public QObject
{
public:
    explicit TQuitWhenClosed(QWidget* window) : FWindow(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FWindow && event->type() == QEvent::Close) {
            // The window may still refuse to close; look once its own handler has decided.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (FWindow && !FWindow->isVisible())
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> FWindow;
};

// The journal of the signed-in run: made with the main window, which feeds it, and gone with it.
std::unique_ptr<THistoryJournal> gJournal;

void OpenStatistics()
{
    TStatisticsWindowSettings settings;
    settings.StoreFile = HistoryJournal ? HistoryJournal->StoreFile() : QString();
    settings.Login = Account.info.Login;
    settings.DecimalSeparator = FormatSettings().DecimalSeparator;
    settings.DateFormat = FormatSettings().ShortDateFormat;
    settings.TimeFormat = FormatSettings().LongTimeFormat;
    HistoryModule::ShowStatisticsWindow(settings);
}

// Steps 4 and 5: sign in, then run the main window until it closes.
void SignInAndRun(const TEntrySteps& steps, std::unique_ptr<QWidget>& mainWindow)
{
    if (steps.SignIn() != QDialog::Accepted)
        return;
    QCoreApplication::setApplicationName(QStringLiteral("Orbisto"));
    mainWindow = steps.CreateMainWindow();
    TQuitWhenClosed quitter(mainWindow.get());
    mainWindow->show();
    QApplication::exec();
}

// The main window comes back as a tray click brings it; before sign-in the login dialog (or whatever
// modal box is open over it) is raised instead.
void BringProgramForward()
{
    if (frmMain) {
        frmMain->ShowFromTray();
        return;
    }
    if (QWidget* dialog = QApplication::activeModalWidget()) {
        if (dialog->isMinimized())
            dialog->showNormal();
        dialog->raise();
        dialog->activateWindow();
    }
}

} // namespace

TEntrySteps ProgramEntrySteps()
{
    TEntrySteps steps;
    steps.SignIn = [] {
        TfrmLogin login;
        return login.exec();
    };
    steps.CreateMainWindow = [] {
        gJournal = std::make_unique<THistoryJournal>();
        HistoryJournal = gJournal.get();
        auto window = std::make_unique<TfrmMain>();
        window->SetSettingsDialog([] {
            TfrmConfig dialog;
            dialog.exec();
        });
        window->SetStatisticsWindow(&OpenStatistics);
        frmMain = window.get();
        SetMainForm(window.get());
        return std::unique_ptr<QWidget>(std::move(window));
    };
    steps.ForgetMainWindow = [] {
        SetMainForm(nullptr);
        frmMain = nullptr;
        delete HistoryModule::OpenWindow();
        HistoryJournal = nullptr;
        gJournal.reset();
    };
    steps.Relaunch = &RelaunchProgram;
    steps.BringForward = &BringProgramForward;
    return steps;
}

namespace {

// An error nobody caught ends the run: it is logged, and the exit code tells whoever started the program.
int EndedByError(const QString& what)
{
    qCCritical(lcInstance).noquote() << QStringLiteral("Работа программы прервана ошибкой: %1").arg(what);
    return 1;
}

} // namespace

int RunEntrySequence(int& argc, char** argv, const TEntrySteps& steps)
{
    TSetupOwner setup; // step 1, also in a copy that is about to end
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslations();
    QApplication::setWindowIcon(ApplicationIcon()); // every window and message box shows it
    InitFormatSettingsFromSystem();
    InstallClickLabelAccessibility();
    TErrorBoxWindowInstaller errorBox;

    std::unique_ptr<QWidget> mainWindow;
    bool completed = false;
    int exitCode = 0;
    {
        TNamedLock runLock(kRunLockName);
        if (runLock.State() == TNamedLock::TState::AlreadyExists) {
            // Another copy runs: ask it to come to the front, then end showing nothing, no restart check.
            TInstanceBeacon::Ring();
            return 0;
        }
        // A lock that could not be made says nothing about other copies; ending here would leave the
        // user with no program at all, so this copy runs without the single-copy guard.
        if (!runLock.Owned())
            qCWarning(lcInstance).noquote()
                << QStringLiteral("Блокировка %1 не создана: запуск без проверки второй копии").arg(kRunLockName);
        TInstanceBeacon beacon; // closed before the run lock is given back
        if (steps.BringForward)
            QObject::connect(&beacon, &TInstanceBeacon::comeForwardRequested, &beacon, steps.BringForward);
        beacon.Listen();
        try {
            SignInAndRun(steps, mainWindow);
            completed = true;
        } catch (const std::exception& e) {
            exitCode = EndedByError(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            exitCode = EndedByError(QStringLiteral("неизвестная ошибка"));
        }
        // Nothing is shown after an error; the run lock is still given back and no new copy is started.
    } // the run lock is released here, before a new copy may start

    if (completed && TNamedLock::Exists(kRestartLockName)) {
        ReleaseProcessLock(kRestartLockName);
        steps.Relaunch();
    }

    if (mainWindow) {
        if (steps.ForgetMainWindow)
            steps.ForgetMainWindow();
        mainWindow.reset();
    }
    return exitCode;
}
