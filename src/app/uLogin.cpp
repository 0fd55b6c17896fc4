#include "uLogin.h"

#include "DialogKit.h"
#include "app/uConfig.h"
#include "common/AnsiCodePage.h"
#include "common/ErrorBox.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "platform/ShellOpen.h"
#include "protocol/md5.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uRequests.h"
#include "protocol/uTypes.h"
#include "settings/uSetup.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Shown in the password field while the saved digest stands in for the password; never sent.
const QString kPasswordPlaceholder = QStringLiteral("password");

QString DigestOf(const QString& password)
{
    return MD5Hex(ToAnsi(password));
}

} // namespace

TfrmLogin::TfrmLogin(QWidget* parent) : QDialog(parent, DialogWindowFlags())
{
    setWindowTitle(QStringLiteral("Orbisto"));
    setFont(DialogFont());
    setFixedSize(250, 208);
    CreateControls();
    SetUpFromSetup();
    // The caption the dialog was created with, and the program's four-part version.
    setWindowTitle(QStringLiteral("%1 (%2)").arg(windowTitle(), BuildConfig::VersionText()));
    CenterOnScreen(this);
}

TfrmLogin::~TfrmLogin()
{
    // The client goes before the reply buffer it writes into.
    delete HttpCli;
}

QString TfrmLogin::RegistrationAddress()
{
    QString base = BuildConfig::ServiceBaseAddress();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QStringLiteral("?cf=reg-newr");
}

void TfrmLogin::CreateControls()
{
    const TDialogHeading heading =
        CreateHeading(this, 41, QPixmap(QStringLiteral(":/app/login.png")), QStringLiteral("Добро пожаловать"),
                      QStringLiteral("Укажите личные данные"));
    pnlTop = heading.Panel;
    img1 = heading.Picture;
    lblTitle1 = heading.Title;
    lblTitle2 = heading.Subtitle;

    edtLogin = CreateLabeledEdit(this, QStringLiteral("Логин"), QRect(16, 64, 218, 21));
    edtPass = CreateLabeledEdit(this, QStringLiteral("Пароль"), QRect(16, 104, 193, 20));
    edtPass->setEchoMode(QLineEdit::Password);
    edtPass->installEventFilter(this);

    btnSetup = new QToolButton(this);
    btnSetup->setGeometry(211, 101, 23, 23);
    btnSetup->setAutoRaise(true);
    btnSetup->setIcon(QIcon(QStringLiteral(":/app/settings.png")));
    btnSetup->setIconSize(QSize(16, 16));
    btnSetup->setToolTip(QStringLiteral("Настройка"));
    btnSetup->setAccessibleName(QStringLiteral("Настройка"));

    chkSavePass = new QCheckBox(QStringLiteral("Сохранить пароль"), this);
    chkSavePass->setGeometry(16, 131, 218, 17);
    // Ticked on the way from the password to Connect, it takes Enter as the password field does.
    chkSavePass->installEventFilter(this);

    btnConnect = new QPushButton(QStringLiteral("Подключиться"), this);
    btnConnect->setGeometry(16, 154, 131, 25);
    btnConnect->setEnabled(false);
    btnExit = new QPushButton(QStringLiteral("Выход"), this);
    btnExit->setGeometry(153, 154, 81, 25);
    // Enter in the edit fields presses no button (the password field has its own rule); Enter on a
    // focused button presses that button.
    for (QPushButton* b : {btnConnect, btnExit})
        b->setAutoDefault(false);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{btnConnect, btnExit, btnSetup})
        PressOnEnter(b);

    lblReg = new TLinkLabel(QStringLiteral("Регистрация на ") + BuildConfig::SiteName(), this);
    lblReg->setGeometry(16, 189, 158, 13);
    GrowToText(lblReg);

    HttpCli = new THttpCli(TRequestKind::SignIn, this);
    HttpCli->setObjectName(ReplyKindName(rkLogin));

    connect(edtLogin, &QLineEdit::textChanged, this, [this] { edtChange(edtLogin); });
    connect(edtPass, &QLineEdit::textChanged, this, [this] { edtChange(edtPass); });
    connect(btnConnect, &QPushButton::clicked, this, &TfrmLogin::btnConnectClick);
    connect(btnExit, &QPushButton::clicked, this, &TfrmLogin::reject);
    connect(btnSetup, &QToolButton::clicked, this, &TfrmLogin::btnSetupClick);
    connect(lblReg, &TLinkLabel::clicked, this, &TfrmLogin::lblRegClick);
    connect(HttpCli, &THttpCli::RequestDone, this, &TfrmLogin::HttpCliRequestDone);
}

void TfrmLogin::SetUpFromSetup()
{
    edtLogin->setText(Setup->Login());
    chkSavePass->setChecked(Setup->SavePass());
    if (chkSavePass->isChecked())
        edtPass->setText(kPasswordPlaceholder);
    // Filling the fields above raised their change events; only what the user does from now on counts.
    FPassTyped = false;
    // A remembered login leaves the password to enter (or the saved one to confirm with Enter); typing
    // replaces the saved one's stand-in.
    if (!edtLogin->text().isEmpty()) {
        edtPass->setFocus();
        edtPass->selectAll();
    }
}

void TfrmLogin::edtChange(QLineEdit* source)
{
    if (source == edtPass)
        FPassTyped = true;
    btnConnect->setEnabled(!FWaiting && !edtLogin->text().isEmpty() && !edtPass->text().isEmpty());
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == edtPass || watched == chkSavePass) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // While Connect is disabled (a field is empty, or a request is in flight) Enter does
            // nothing: no second request, no error about a busy client.
            if (btnConnect->isEnabled())
                btnConnectClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::btnConnectClick()
{
    // The request in flight owns the session's digest until its reply is read.
    if (FWaiting)
        return;
    // A request that cannot be started leaves the account as it was.
    const TInterface1 before = Account;
    const std::optional<QString> error = StartRequest(*HttpCli, [this] {
        ClearTexts(Account);
        Account.Pass = FPassTyped ? DigestOf(edtPass->text()) : Setup->Password();
        return LoginRequestUrl(edtLogin->text());
    });
    if (error) {
        Account = before;
        ShowErrorBox(*error);
        btnConnect->setEnabled(true);
        return;
    }
    btnConnect->setEnabled(false);
    FWaiting = true;
    FSentLogin = edtLogin->text();
    FSentDigest = Account.Pass;
}

void TfrmLogin::HttpCliRequestDone(int errCode)
{
    FWaiting = false;
    if (errCode != 0)
        ShowErrorBox(THttpCli::ErrorText(errCode));
    else if (LoadInterface(HttpCli->TakeBody(), rkLogin))
        accept();
    btnConnect->setEnabled(true);
}

void TfrmLogin::btnSetupClick()
{
    TfrmConfig config;
    config.exec();
}

void TfrmLogin::lblRegClick()
{
    OpenWebPage(RegistrationAddress());
}

void TfrmLogin::done(int result)
{
    // Every way out (sign-in, exit button, close box, Escape) stores the login choices first.
    StoreToSetup(result == QDialog::Accepted);
    QDialog::done(result);
}

void TfrmLogin::StoreToSetup(bool signedIn)
{
    // After a sign-in the service took the login and digest that were sent; the fields may have been
    // changed while its reply was awaited.
    Setup->SetLogin(signedIn ? FSentLogin : edtLogin->text());
    Setup->SetSavePass(chkSavePass->isChecked());
    if (!chkSavePass->isChecked())
        Setup->ForgetPassword();
    else if (signedIn)
        Setup->SetPassword(FSentDigest);
    else if (FPassTyped)
        Setup->SetPassword(DigestOf(edtPass->text()));
    Setup->SaveSetup();
}
