#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class TSetup;
using TNotifyEvent = std::function<void(TSetup* sender)>;

// The user's settings for the whole process, kept in config.ini under the user's configuration folder.
// Created first at start-up (loads the file), destroyed last (saves it).
class TSetup
{
public:
    TSetup();                      // resolves the path, creates the folder, loads
    explicit TSetup(QString path); // tests: a settings file at a given path
    virtual ~TSetup();             // saves
    TSetup(const TSetup&) = delete;
    TSetup& operator=(const TSetup&) = delete;

    virtual void SaveSetup();
    virtual void LoadSetup();

    const QString& Path() const { return FPath; }

    // GenericConfigLocation + "/orbisto/config.ini"; the executable's folder when the platform cannot
    // name a configuration folder.
    static QString DefaultPath();

    const QString& Login() const { return FLogin; }
    void SetLogin(const QString& v) { FLogin = v; }
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& v);
    // No saved password at all, not even one that did not open here: the user asked not to keep it.
    void ForgetPassword();
    const QString& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const QString& v) { FProxyHost = v; }
    const QString& ProxyPort() const { return FProxyPort; }
    void SetProxyPort(const QString& v) { FProxyPort = v; }
    const QString& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const QString& v) { FProxyUser = v; }
    const QString& ProxyPassword() const { return FProxyPassword; }
    void SetProxyPassword(const QString& v);
    bool Sound() const { return FSound; }
    void SetSound(bool v) { FSound = v; }
    bool Proxy() const { return FProxy; }
    void SetProxy(bool v) { FProxy = v; }
    bool SavePass() const { return FSavePass; }
    void SetSavePass(bool v) { FSavePass = v; }
    bool ShowBaloon() const { return FShowBaloon; }
    void SetShowBaloon(bool v) { FShowBaloon = v; }

    bool TimerUpdate() const { return FTimerUpdate; }
    void SetTimerUpdate(bool v); // raises OnTimerInterval
    std::uint32_t TimerInterval() const { return FTimerInterval; }
    void SetTimerInterval(std::uint32_t v); // raises OnTimerEnabled

    TNotifyEvent OnTimerEnabled;
    TNotifyEvent OnTimerInterval;

private:
    QString FPath;
    QString FLogin;
    QString FPassword;
    QString FProxyHost;
    QString FProxyPort;
    QString FProxyUser;
    QString FProxyPassword;
    bool FSound = false;
    bool FProxy = false;
    bool FSavePass = false;
    bool FTimerUpdate = false;
    bool FShowBaloon = false;
    std::uint32_t FTimerInterval = 0;

    // A protected value that did not open here (another machine, a key not at hand this run) reads as
    // empty, but goes back to the file as it was found until a new value is set.
    QString FPasswordSealed;
    QString FProxyPasswordSealed;
};

// The single settings object of the process; owned by the entry sequence.
extern TSetup* Setup;
