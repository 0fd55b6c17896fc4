#pragma once

#include <QObject>
#include <QString>

#include <memory>

// The running copy's doorbell. The copy that holds the run lock listens on a per-user local socket;
// a second copy, which is about to end without showing anything, rings it once so that the running
// copy comes to the front. That is the way back to a copy whose window is hidden while no tray shows
// its icon. The only thing ever read from the socket is one fixed short command; anything else, or
// anything from another user, is dropped unanswered.
//
// Linux and other Unix systems: a socket in the private runtime folder (the folder of the named locks,
// mode 0700), itself accessible to the user only. Windows: not built yet; Listen() and Ring() do nothing.
class TInstanceBeacon : public QObject
{
    Q_OBJECT

public:
    explicit TInstanceBeacon(QObject* parent = nullptr);
    ~TInstanceBeacon() override;
    TInstanceBeacon(const TInstanceBeacon&) = delete;
    TInstanceBeacon& operator=(const TInstanceBeacon&) = delete;

    // Starts listening. Only the holder of the run lock may call it: a leftover socket file of a copy
    // that crashed is replaced. False when there is no private folder or the socket cannot be made.
    bool Listen();
    bool IsListening() const;

    // Asks the running copy to come to the front; waits at most timeoutMs for its answer. True when
    // the running copy confirmed. Nothing happens when the socket is missing or is not the user's own.
    static bool Ring(int timeoutMs = 3000);

    // Where the socket lives; empty when there is no private folder to hold it.
    static QString SocketPath();

    // The one command a second copy sends, and the running copy's answer.
    static const QByteArray& Command();
    static const QByteArray& Answer();

Q_SIGNALS:
    // A second copy asked this one to come to the front.
    void comeForwardRequested();

private:
    class TListener; // the listening socket and the connections being heard, per system
    std::unique_ptr<TListener> FListener;
};
