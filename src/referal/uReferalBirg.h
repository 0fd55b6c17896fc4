#pragma once

#include <QWidget>

class TfrmReferalBirg : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmReferalBirg(QWidget* owner = nullptr);
    ~TfrmReferalBirg() override;
};

extern TfrmReferalBirg* frmReferalBirg;
