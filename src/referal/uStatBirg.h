#pragma once

#include <QWidget>

class TfrmStatBirg : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmStatBirg(QWidget* owner = nullptr);
    ~TfrmStatBirg() override;
};

extern TfrmStatBirg* frmStatBirg;
