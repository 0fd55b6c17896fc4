#include "uGridForm.h"

#include "net/THttpCli.h"
#include "protocol/uRequests.h"
#include "uGrid.h"
#include "ui/DesignLook.h"

#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>

TGridForm::TGridForm(QWidget* owner, ReplyKind kind, int message, const QString& caption, QSize clientSize)
    : QWidget(owner, Qt::Window), FHttpCli(std::make_unique<THttpCli>(TRequestKind::List)), FRegistration(this),
      FKind(kind), FMessage(message)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setFont(DesignFont(8));
    resize(clientSize);
    CenterOnScreen();
    FHttpCli->setObjectName(ReplyKindName(kind));
    connect(FHttpCli.get(), &THttpCli::RequestDone, this, &TGridForm::HttpCliRequestDone);
    // Escape closes the window as its close box does, wherever the focus is inside it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

TGridForm::~TGridForm()
{
    // The client goes after this body; whatever it reports on its way out concerns no one.
    FClosing = true;
    QObject::disconnect(FHttpCli.get(), nullptr, this, nullptr);
}

bool TGridForm::RequestRunning() const
{
    return !FHttpCli->IsIdle();
}

void TGridForm::CenterOnScreen()
{
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

bool TGridForm::StartRequest(const std::function<QString()>& buildUrl)
{
    // These windows report no request failures: the grid simply stays as it is.
    return !::StartRequest(*FHttpCli, buildUrl).has_value();
}

void TGridForm::HttpCliRequestDone(int errCode)
{
    if (FClosing)
        return; // an aborted transfer counts as failed, and a closing window parses nothing
    // The parser's error box runs a modal loop in which this window may be closed and freed.
    const QPointer<TGridForm> self(this);
    if (errCode == 0)
        LoadInterface(FHttpCli->TakeBody(), FKind);
    if (self && !FClosing)
        RequestFinished();
}

bool TGridForm::event(QEvent* e)
{
    if (IsWindowMessage(e, FMessage)) {
        if (!FClosing)
            Refill();
        return true;
    }
    return QWidget::event(e);
}

void TGridForm::closeEvent(QCloseEvent* e)
{
    ForgetInstance();
    FClosing = true;
    try {
        if (!FHttpCli->IsIdle())
            FHttpCli->Abort();
    } catch (...) {
        // Nothing more can be done for a transfer that will not stop; its completion is ignored.
    }
    e->accept(); // WA_DeleteOnClose frees the window
}
