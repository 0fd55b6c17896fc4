#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// Every message of the process while the object lives, debug ones of the program's categories
// included. One at a time.
class TLogCapture
{
public:
    struct TLine
    {
        QString Category;
        QtMsgType Type;
        QString Text;
    };

    TLogCapture()
    {
        Current() = this;
        QLoggingCategory::setFilterRules(QStringLiteral("orbisto.*.debug=true"));
        FPrevious = qInstallMessageHandler(&TLogCapture::Handle);
    }
    ~TLogCapture()
    {
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
        Current() = nullptr;
    }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    QList<TLine> Lines;

    QStringList Warnings(const QString& category) const
    {
        QStringList found;
        for (const TLine& line : Lines)
            if (line.Category == category && line.Type == QtWarningMsg)
                found << line.Text;
        return found;
    }

    // The first line holding any of `secrets`, or an empty text when none does.
    QString LineWithAny(const QStringList& secrets) const
    {
        for (const TLine& line : Lines)
            for (const QString& secret : secrets)
                if (line.Text.contains(secret, Qt::CaseInsensitive))
                    return line.Category + QStringLiteral(": ") + line.Text;
        return {};
    }

private:
    static TLogCapture*& Current()
    {
        static TLogCapture* current = nullptr;
        return current;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (TLogCapture* self = Current())
            self->Lines.append({QString::fromUtf8(context.category), type, text});
    }
    QtMessageHandler FPrevious = nullptr;
};
