/*
 * Defines the process-wide reply records and the ClearTexts overloads, which empty a record's
 * strings while its numeric fields keep their values.
 */
#include "uTypes.h"

TInterface1 Account;
TInterface5 Referals;
TInterface6 ReferalBirgList;
TInterface7 StatBirgList;
TInterface8 SerfingTask;
TInterface9 AutoSerfingTask;

void ClearTexts(TInterface1& account)
{
    account.info.Login.clear();
    account.News.Name.clear();
    account.News.URL.clear();
    // A banner holds only texts, so a default-constructed one empties all three at once.
    account.banner = TBanner{};
    account.Pass.clear();
}

void ClearTexts(TInterface9& task)
{
    task.num.clear();
    task.Name.clear();
    task.URL.clear();
    task.UserAgent.clear();
    task.referer.clear();
    task.error.clear();
    task.info.clear();
}

void ClearTexts(TInterface8& task)
{
    ClearTexts(task.Int9);
    task.img.clear();
}
