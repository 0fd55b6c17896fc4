/*
 * Lists the user's referrals in a grid that fills the window, fetched by one list request started
 * in the constructor. kSource joins the record list with the five columns below and tints each row
 * by days since the last activity; ReferalColumns and ReferalInactivityColor hand the same table
 * and rule to other code. Refill redraws the grid when the window's message arrives.
 */
#include "uReferal.h"

#include "common/DateTime.h"
#include "protocol/uRequests.h"
#include "uGrid.h"

#include <QVBoxLayout>

#include <array>
#include <cmath>

TfrmReferal* frmReferal = nullptr;

namespace {

// Three-way comparison of unsigned values; a plain 32-bit difference would wrap beyond 2^31.
int compareCardinal(Cardinal a, Cardinal b)
{
    return (a > b) - (a < b);
}

const std::array<TColumnOf<TUser>, 5> kColumns{{
    {{QStringLiteral("Логин"), 183, Qt::AlignLeft, true},
     [](const TUser& u) { return u.Login; },
     [](const TUser& a, const TUser& b) { return QString::compare(a.Login, b.Login, Qt::CaseSensitive); }},
    {{QStringLiteral("Письма"), 120, Qt::AlignHCenter},
     [](const TUser& u) -> QString {
         // Shows the sent and viewed counts together, e.g. 12 and 5 give "12 (5)", yet the
         // comparer beside it orders by the sent count alone.
         return QString::number(u.send_mail) + QStringLiteral(" (") + QString::number(u.view_mail) + QLatin1Char(')');
     },
     [](const TUser& a, const TUser& b) { return compareCardinal(a.send_mail, b.send_mail); }},
    {{QStringLiteral("Реф-ов"), 120, Qt::AlignHCenter},
     [](const TUser& u) { return QString::number(u.count_ref1); },
     [](const TUser& a, const TUser& b) { return compareCardinal(a.count_ref1, b.count_ref1); }},
    {{QStringLiteral("Посл. посещение"), 150, Qt::AlignHCenter},
     [](const TUser& u) { return DateTimeToText(u.date_akt); },
     [](const TUser& a, const TUser& b) { return CompareDateTime(a.date_akt, b.date_akt); }},
    {{QStringLiteral("Биржа"), 100, Qt::AlignHCenter},
     [](const TUser& u) { return QString::number(u.price); },
     [](const TUser& a, const TUser& b) { return compareCardinal(a.price, b.price); }},
}};

const TRecordGridSource<TUser> kSource(Referals, kColumns, [](const TUser& u, double now) {
    return ReferalInactivityColor(u.date_akt, now);
});

} // namespace

std::span<const TColumnOf<TUser>> ReferalColumns()
{
    return kColumns;
}

QColor ReferalInactivityColor(TDateTime dateAkt, TDateTime now)
{
    // Either order of the dates counts, and partial days are dropped: 3.9 days gives 3 and the
    // first tint, 7.5 gives 7 and the second, 8 or more the third.
    const double wholeDays = std::trunc(std::fabs(now - dateAkt));
    if (wholeDays <= 3)
        return QColor(0x80, 0xFF, 0x80);
    if (wholeDays <= 7)
        return QColor(0xFF, 0xFF, 0x80);
    return QColor(0xFF, 0x80, 0x80);
}

TfrmReferal::TfrmReferal(QWidget* owner)
    : TGridForm(owner, rkReferals, WM_REFERALS, QStringLiteral("Рефералы"), QSize(677, 457))
{
    vtReferal = new TGrid(kSource, TGridOptions{Qt::DescendingOrder, true, 17}, this);
    vtReferal->setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    // No margins, so the grid covers the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(vtReferal);

    // One request for the window's whole life.
    StartRequest([] { return ReferalsRequestUrl(); });
}

TfrmReferal::~TfrmReferal()
{
    // Repeats the clearing done on close, for a window deleted without being closed; the base
    // destructor cannot reach this override.
    ForgetInstance();
}

void TfrmReferal::Refill()
{
    vtReferal->Fill(true);
}

void TfrmReferal::ForgetInstance()
{
    if (frmReferal == this)
        frmReferal = nullptr;
}
