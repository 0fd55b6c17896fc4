#pragma once

#include "protocol/uTypes.h"
#include "uExchangeForm.h"

// "Статистика биржи кредитов": the user's deals on the credit exchange within a date range.
class TfrmStatBirg : public TExchangeForm
{
    Q_OBJECT

public:
    explicit TfrmStatBirg(QWidget* owner = nullptr);
    ~TfrmStatBirg() override;

    TGrid* vtStatlBirg = nullptr;

protected:
    QString PeriodRequestUrl(const QDate& start, const QDate& end) const override;
    void Refill() override;
    void ForgetInstance() override;
};

extern TfrmStatBirg* frmStatBirg;

// The action column by `you` and `_Type`; pairs outside the table get no text.
QString StatBirgActionText(Cardinal you, Cardinal type);
