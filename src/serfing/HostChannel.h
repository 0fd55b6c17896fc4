#pragma once

#include "serfing/SerfingBrowserApi.h"
#include "serfing/core/BrowserHostProtocol.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

class QProcess;
class QSocketNotifier;

// The browser host's process and the two pipes the program and the host speak over. The host gets them
// as its descriptors 3 (what the program says) and 4 (what it answers); its standard input is empty,
// and nothing else of the program's (sockets, files, the pipes' other ends) reaches it.
//
// What the host says is read as it comes, in frames of the small size its messages have; anything
// else, or a frame of a kind the host never sends, breaks the channel. Pages go out read straight from
// their source as the pipe takes them, never copied whole.
class THostChannel : public QObject
{
    Q_OBJECT

public:
    // The host's ends of the pipes, as the host sees them.
    static constexpr int kHostInput = 3;
    static constexpr int kHostOutput = 4;

    explicit THostChannel(QObject* parent = nullptr);
    ~THostChannel() override;

    // Starts `program` with `arguments`; false, with the reason in `error`, when it cannot run.
    bool Start(const QString& program, const QStringList& arguments, QString* error);
    void Send(const BrowserHostProtocol::TMessage& message);
    void SendDocument(quint32 browser, quint32 serial, std::shared_ptr<const IDocumentSource> source);
    // The end of what the program says: the host ends once it reads it.
    void CloseOutput();
    void Kill();
    qint64 ProcessId() const;

Q_SIGNALS:
    void MessageReceived(const BrowserHostProtocol::TMessage& message);
    // The host said something that is no message of its (it is killed).
    void Broken();
    // The host's process ended.
    void Finished(int code, bool crashed);

private:
    struct TPending
    {
        QByteArray Bytes;                              // the piece going out now
        qsizetype Sent = 0;                            // of Bytes, already in the pipe
        std::shared_ptr<const IDocumentSource> Source; // read from Offset on, after Bytes
        qint64 Offset = 0;
    };

    void ReadInput();
    void WriteOutput();
    bool WriteFront();
    void CloseDescriptors();

    QPointer<QProcess> FProcess;
    int FReadFd = -1;
    int FWriteFd = -1;
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
    BrowserHostProtocol::TReader FReader{BrowserHostProtocol::TDirection::FromHost};
    std::deque<TPending> FPending;
    bool FClosing = false;
};
