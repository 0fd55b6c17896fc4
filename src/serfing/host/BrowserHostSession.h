#pragma once

#include "serfing/core/BrowserHostProtocol.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class TKeyboardGate;
class TSerfingBrowser;

// The browser host's side of the conversation: a browser per number the program gives, each in a
// window of its own that the program takes into its surfing window before the host shows it.
class TBrowserHostSession : public QObject
{
    Q_OBJECT

public:
    using TSend = std::function<void(const BrowserHostProtocol::TMessage&)>;
    explicit TBrowserHostSession(TSend send, QObject* parent = nullptr);
    ~TBrowserHostSession() override;

    void Handle(const BrowserHostProtocol::TMessage& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SendWindowOnceSurfaced(QObject* watched);
    void CreateBrowser(quint32 number, const BrowserHostProtocol::TMessage& message);
    TSerfingBrowser* Find(quint32 number) const;
    void Forget(quint32 number);

    TSend FSend;
    std::map<quint32, std::unique_ptr<TSerfingBrowser>> FBrowsers;
    std::map<quint32, quint32> FSerials;                       // each browser's latest document
    std::map<QObject*, quint32> FAwaitingSurface;              // views whose window is not yet handed over
    std::map<quint32, QPointer<TKeyboardGate>> FKeyboardGates; // each handed-over window's, dying with it
};
