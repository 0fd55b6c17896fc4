#pragma once

#include "uGridForm.h"

#include <QDate>

class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class TGrid;

// The two exchange histories: a search bar with a date range above a grid. The window searches the
// last month as soon as it opens; "Поиск" stays disabled while a search runs.
class TExchangeForm : public TGridForm
{
    Q_OBJECT

public:
    ~TExchangeForm() override;

    void btnFindClick();
    // Starts one search; the pickers' dates are sent as they are, without any check.
    void RequestPeriod(const QDate& start, const QDate& end);

    // Today one month back: the same day, or the last day of a shorter month.
    static QDate MonthBefore(const QDate& today);

    QFrame* pnlTop = nullptr;
    QLabel* lblDateBegin = nullptr;
    QLabel* lbl1 = nullptr;
    QDateEdit* MinDateTime = nullptr;
    QDateEdit* MaxDateTime = nullptr;
    QPushButton* btnFind = nullptr;
    QFrame* pnlTree = nullptr;

protected:
    struct TLook
    {
        QString Caption;
        QSize ClientSize;
        int FindLeft; // left of "Поиск" in the search bar at design size
    };
    TExchangeForm(QWidget* owner, ReplyKind kind, int message, const TLook& look);

    // Puts the grid into its panel, sets the range to the last month and searches.
    void Open(TGrid* grid);

    virtual QString PeriodRequestUrl(const QDate& start, const QDate& end) const = 0;
    void RequestFinished() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeControls();

    int FFindRightGap; // "Поиск" keeps its distance from the search bar's right edge
};
