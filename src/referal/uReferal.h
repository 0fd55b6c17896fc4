#pragma once

#include <QWidget>

class TfrmReferal : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmReferal(QWidget* owner = nullptr);
    ~TfrmReferal() override;
};

extern TfrmReferal* frmReferal;
