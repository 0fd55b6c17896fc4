/*
 * Lists the user's referral exchange operations in a four-column grid that TExchangeForm requests
 * by date range. The base calls PeriodRequestUrl for the address and Refill when the window's
 * message says the list was replaced; kSource ties the record list to the columns, with no row
 * tint. frmReferalBirg is cleared only while it points at this window.
 */
#include "uReferalBirg.h"

#include "common/DateTime.h"
#include "common/NumberText.h"
#include "protocol/uRequests.h"
#include "uGrid.h"

#include <array>

TfrmReferalBirg* frmReferalBirg = nullptr;

namespace {

int compareCardinal(Cardinal a, Cardinal b)
{
    // Yields -1, 0 or 1: for 2 and 5 it gives 0 - 1 = -1.
    return (a > b) - (a < b);
}

const std::array<TColumnOf<TRefInfo>, 4> kColumns{{
    {{QStringLiteral("Дата"), 129},
     [](const TRefInfo& r) { return DateTimeToText(r.Date); },
     [](const TRefInfo& a, const TRefInfo& b) { return CompareDateTime(a.Date, b.Date); }},
    {{QStringLiteral("Операция"), 150},
     [](const TRefInfo& r) { return ReferalBirgOperationText(r.Status, r.price); },
     [](const TRefInfo& a, const TRefInfo& b) { return compareCardinal(a.Status, b.Status); }},
    {{QStringLiteral("Логин"), 150},
     [](const TRefInfo& r) { return r.Login; },
     [](const TRefInfo& a, const TRefInfo& b) { return QString::compare(a.Login, b.Login, Qt::CaseSensitive); }},
    {{QStringLiteral("Стоимость"), 150},
     [](const TRefInfo& r) { return FloatToText(r.price); },
     [](const TRefInfo& a, const TRefInfo& b) { return CompareDateTime(a.price, b.price); }},
}};

const TRecordGridSource<TRefInfo> kSource(ReferalBirgList, kColumns);

} // namespace

QString ReferalBirgOperationText(Cardinal status, double price)
{
    if (status == 1)
        return QStringLiteral("Покупка реферала");
    // Status 0 with a nonzero price, and any status other than 0 or 1, falls through to a sale.
    if (status == 0 && price == 0)
        return QStringLiteral("Удаление реферала");
    return QStringLiteral("Продажа реферала");
}

TfrmReferalBirg::TfrmReferalBirg(QWidget* owner)
    : TExchangeForm(owner, rkReferalBirg, WM_REFERAL_BIRG, {QStringLiteral("Биржа рефералов"), QSize(603, 464), 472})
{
    vtReferalBirg = new TGrid(kSource, TGridOptions{Qt::DescendingOrder, true, 17});
    Open(vtReferalBirg);
}

TfrmReferalBirg::~TfrmReferalBirg()
{
    ForgetInstance();
}

QString TfrmReferalBirg::PeriodRequestUrl(const QDate& start, const QDate& end) const
{
    return ReferalBirgRequestUrl(start, end);
}

// Sorting as a click flips the direction, so consecutive searches alternate ascending and descending.
void TfrmReferalBirg::Refill()
{
    vtReferalBirg->Fill(true);
}

void TfrmReferalBirg::ForgetInstance()
{
    if (frmReferalBirg == this)
        frmReferalBirg = nullptr;
}
