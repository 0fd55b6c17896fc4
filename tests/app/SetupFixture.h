#pragma once

#include "platform/DataProtection.h"
#include "settings/uSetup.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A settings file of its own in a temporary folder, loaded into the process-wide Setup.
class TSetupFixture
{
public:
    explicit TSetupFixture(const QByteArray& fileContent = {})
    {
        DataProtection::SetKeyFileForTest(FDir.filePath(QStringLiteral("test.key")));
        if (!fileContent.isNull()) {
            QFile f(Path());
            if (f.open(QIODevice::WriteOnly))
                f.write(fileContent);
        }
        Reload();
    }
    ~TSetupFixture()
    {
        Setup = nullptr;
        FSetup.reset();
        DataProtection::SetKeyFileForTest(QString());
    }
    TSetupFixture(const TSetupFixture&) = delete;
    TSetupFixture& operator=(const TSetupFixture&) = delete;

    QString Path() const { return FDir.filePath(QStringLiteral("config.ini")); }

    QByteArray FileBytes() const
    {
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Drops the current settings object (which saves) and loads the file afresh, as a new run would.
    void Reload()
    {
        Setup = nullptr;
        FSetup.reset();
        FSetup = std::make_unique<TSetup>(Path());
        Setup = FSetup.get();
    }

private:
    QTemporaryDir FDir;
    std::unique_ptr<TSetup> FSetup;
};
