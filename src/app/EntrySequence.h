#pragma once

#include <QWidget>

#include <functional>
#include <memory>

// The program's entry sequence: settings first, one copy per user, sign-in, the main window's loop,
// and a fresh copy when the reconnect command asked for one. The steps that show windows or start
// processes are passed in, so that the sequence itself can be run by tests with stand-ins.
struct TEntrySteps
{
    // Shows the sign-in dialog modally; returns QDialog::Accepted once the service took the login.
    std::function<int()> SignIn;
    // Creates the main window (and makes it the program's main form).
    std::function<std::unique_ptr<QWidget>()> CreateMainWindow;
    // Forgets the main window just before it is destroyed.
    std::function<void()> ForgetMainWindow;
    // Starts a new copy of the program.
    std::function<void()> Relaunch;
    // A second copy asked this one to come to the front (may be empty).
    std::function<void()> BringForward;
};

// The steps of the real program.
TEntrySteps ProgramEntrySteps();

// Runs the whole sequence; the exit code is 0, or 1 when an error nobody caught ended it (logged).
int RunEntrySequence(int& argc, char** argv, const TEntrySteps& steps);
