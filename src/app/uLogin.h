#pragma once

#include <QByteArray>
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TLinkLabel;
class THttpCli;

// The sign-in dialog shown before anything else. Sends the sign-in request, hands the reply to the
// parser and closes with Accepted once the service has taken the login. Every close writes the login,
// the save-password choice and (when asked to) the password digest to Setup and saves the file.
class TfrmLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmLogin(QWidget* parent = nullptr);
    ~TfrmLogin() override;

    // The registration page: the service's base address and "?cf=reg-newr", one slash between them.
    static QString RegistrationAddress();

    // True once the password field was changed after set-up.
    bool PassTyped() const { return FPassTyped; }

    QWidget* pnlTop = nullptr;
    QLabel* img1 = nullptr;
    QLabel* lblTitle1 = nullptr;
    QLabel* lblTitle2 = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtPass = nullptr;
    QToolButton* btnSetup = nullptr;
    QCheckBox* chkSavePass = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnExit = nullptr;
    TLinkLabel* lblReg = nullptr;
    THttpCli* HttpCli = nullptr;

public Q_SLOTS:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void SetUpFromSetup();
    void edtChange(QLineEdit* source);
    void btnConnectClick();
    void btnSetupClick();
    void lblRegClick();
    void HttpCliRequestDone(int errCode);
    void StoreToSetup(bool signedIn);

    bool FPassTyped = false;
    // A sign-in request is in flight: Connect stays disabled and nothing may start another one.
    bool FWaiting = false;
    // What the request in flight (or the accepted one) was sent with; the settings keep these, not
    // whatever the fields were changed to while the reply was awaited.
    QString FSentLogin;
    QString FSentDigest;
};
