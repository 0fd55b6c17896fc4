#pragma once

#include "protocol/uTypes.h"
#include "uExchangeForm.h"

// "Биржа рефералов": the user's referral purchases, sales and removals within a date range.
class TfrmReferalBirg : public TExchangeForm
{
    Q_OBJECT

public:
    explicit TfrmReferalBirg(QWidget* owner = nullptr);
    ~TfrmReferalBirg() override;

    TGrid* vtReferalBirg = nullptr;

protected:
    QString PeriodRequestUrl(const QDate& start, const QDate& end) const override;
    void Refill() override;
    void ForgetInstance() override;
};

extern TfrmReferalBirg* frmReferalBirg;

// The operation column: bought for status 1, removed for status 0 at no price, sold otherwise.
QString ReferalBirgOperationText(Cardinal status, double price);
