#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// A private runtime folder (where the named locks live) and configuration folder, used by this test
// process and by the programs it starts, so that tests never meet a real copy of the program or
// each other.
class TIsolatedUser
{
public:
    TIsolatedUser()
    {
        QDir root(FRoot.path());
        root.mkpath(QStringLiteral("run"));
        root.mkpath(QStringLiteral("config"));
        QFile::setPermissions(RuntimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FSavedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(RuntimeDir()));
    }
    ~TIsolatedUser() { qputenv("XDG_RUNTIME_DIR", FSavedRuntime); }
    TIsolatedUser(const TIsolatedUser&) = delete;
    TIsolatedUser& operator=(const TIsolatedUser&) = delete;

    QString RuntimeDir() const { return FRoot.filePath(QStringLiteral("run")); }
    QString ConfigDir() const { return FRoot.filePath(QStringLiteral("config")); }
    QString FilePath(const QString& name) const { return FRoot.filePath(name); }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigDir());
        env.insert(QStringLiteral("HOME"), FRoot.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

private:
    QTemporaryDir FRoot;
    QByteArray FSavedRuntime;
};
