#pragma once

#include "protocol/uDispatch.h"
#include "protocol/uLoadInterfaces.h"

#include <QByteArray>
#include <QWidget>

#include <functional>
#include <memory>

class THttpCli;

// What the three list windows share: a window of its own with the form font, one HTTP client with its
// receive buffer, a place in the list of open forms, the reply kind and window message it listens to,
// and the closing rule (empty the instance, abort the transfer, hand nothing more to the parser).
class TGridForm : public QWidget
{
    Q_OBJECT

public:
    ~TGridForm() override;

    // True while a transfer of this window is in flight.
    bool RequestRunning() const;
    THttpCli* HttpCli() const { return FHttpCli.get(); }
    bool Closing() const { return FClosing; }

protected:
    TGridForm(QWidget* owner, ReplyKind kind, int message, const QString& caption, QSize clientSize);

    // Builds the address and starts one GET. Failures while preparing or starting are swallowed; the
    // result says whether the transfer runs.
    bool StartRequest(const std::function<QString()>& buildUrl);

    // The window's message arrived: the list has been replaced.
    virtual void Refill() = 0;
    // Runs after every completion of a transfer that was not cut short by closing.
    virtual void RequestFinished() {}
    // Empties the window's program-wide instance variable when it points here.
    virtual void ForgetInstance() = 0;

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void HttpCliRequestDone(int errCode);
    void CenterOnScreen();

    std::unique_ptr<THttpCli> FHttpCli;
    TFormRegistration FRegistration;
    ReplyKind FKind;
    int FMessage;
    bool FClosing = false;
};
