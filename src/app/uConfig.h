#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TUpDown;

// The settings dialog: sounds, the periodic update, tray balloons and the proxy. Reads Setup when it
// is created; Save writes the values back (raising the two timer notifications) and saves the file;
// Cancel and the close box change nothing.
class TfrmConfig : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmConfig(QWidget* parent = nullptr);
    ~TfrmConfig() override;

    QWidget* pnlTop = nullptr;
    QCheckBox* chkSound = nullptr;
    QCheckBox* chkTimer = nullptr;
    QLineEdit* edtSecond = nullptr;
    TUpDown* UpDown = nullptr;
    QLabel* lbl3 = nullptr;
    QCheckBox* chkProxy = nullptr;
    QCheckBox* chkShowBaloon = nullptr;
    QGroupBox* gbx1 = nullptr;
    QLineEdit* edtHost = nullptr;
    QLineEdit* edtPort = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtPass = nullptr;
    QWidget* Bevel = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void SetUpFromSetup();
    void chkProxyClick();
    void chkTimerClick();
    void edtSecondExit();
    void btnSaveClick();
};
