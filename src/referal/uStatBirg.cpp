/*
 * Lists the user's credit exchange deals in a five-column grid requested by date range through
 * TExchangeForm. The base calls PeriodRequestUrl for each request and Refill on the window's
 * message. kSource ties the record list to the columns with no row tint, and frmStatBirg is
 * cleared only while it points at this window.
 */
#include "uStatBirg.h"

#include "common/DateTime.h"
#include "common/NumberText.h"
#include "protocol/uRequests.h"
#include "uGrid.h"

#include <array>

TfrmStatBirg* frmStatBirg = nullptr;

namespace {

int compareCardinal(Cardinal a, Cardinal b)
{
    return (a > b) - (a < b);
}

const std::array<TColumnOf<TStatBirg>, 5> kColumns{{
    {{QStringLiteral("Дата"), 129},
     [](const TStatBirg& r) { return DateTimeToText(r.Date); },
     [](const TStatBirg& a, const TStatBirg& b) { return CompareDateTime(a.Date, b.Date); }},
    {{QStringLiteral("Действие"), 200},
     [](const TStatBirg& r) { return StatBirgActionText(r.you, r._Type); },
     [](const TStatBirg&, const TStatBirg&) { return 0; }},
    {{QStringLiteral("Кол-во кредитов"), 120},
     [](const TStatBirg& r) { return QString::number(r.amount); },
     [](const TStatBirg& a, const TStatBirg& b) { return compareCardinal(a.amount, b.amount); }},
    {{QStringLiteral("Сумма"), 100},
     [](const TStatBirg& r) { return FloatToText(r.price); },
     [](const TStatBirg& a, const TStatBirg& b) { return CompareDateTime(a.price, b.price); }},
    {{QStringLiteral("Стоимость за 1000"), 120},
     [](const TStatBirg& r) { return FloatToText(r.tissa); },
     [](const TStatBirg& a, const TStatBirg& b) { return CompareDateTime(a.tissa, b.tissa); }},
}};

const TRecordGridSource<TStatBirg> kSource(StatBirgList, kColumns);

} // namespace

QString StatBirgActionText(Cardinal you, Cardinal type)
{
    // The same type reads oppositely depending on `you`: you 1 with type 1 and you 0 with type 2
    // are sales, and the swapped pairs are purchases. For example, you 0 with type 1 gives a
    // purchase.
    if ((you == 1 && type == 1) || (you == 0 && type == 2))
        return QStringLiteral("Продажа кредитов");
    if ((you == 1 && type == 2) || (you == 0 && type == 1))
        return QStringLiteral("Покупка кредитов");
    // Any other pair, such as type 0 or you 2, gets an empty text.
    return {};
}

TfrmStatBirg::TfrmStatBirg(QWidget* owner)
    : TExchangeForm(owner, rkStatBirg, WM_STAT_BIRG,
                    {QStringLiteral("Статистика биржи кредитов"), QSize(696, 464), 565})
{
    // No sort glyph, and ascending until the first click, which therefore sorts descending.
    vtStatlBirg = new TGrid(kSource, TGridOptions{Qt::AscendingOrder, true, 17});
    Open(vtStatlBirg);
}

TfrmStatBirg::~TfrmStatBirg()
{
    ForgetInstance();
}

QString TfrmStatBirg::PeriodRequestUrl(const QDate& start, const QDate& end) const
{
    return StatBirgRequestUrl(start, end);
}

// The rows keep the reply's order; the header keeps its column and direction but sorts nothing here.
void TfrmStatBirg::Refill()
{
    vtStatlBirg->Fill(false);
}

void TfrmStatBirg::ForgetInstance()
{
    if (frmStatBirg == this)
        frmStatBirg = nullptr;
}
