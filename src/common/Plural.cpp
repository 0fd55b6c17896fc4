/*
 * Picks the Russian plural form from the last two digits: teens take the third form, then 1, then
 * 2 to 4.
 */
#include "Plural.h"

QString PluralEnding(int count, const QStringList& forms)
{
    if (forms.size() < 3)
        return {};
    if (count < 0)
        return forms.at(2);
    const int d1 = count % 10;
    const int d10 = (count / 10) % 10;
    if (d10 == 1)
        return forms.at(2);
    if (d1 == 1)
        return forms.at(0);
    if (d1 >= 2 && d1 <= 4)
        return forms.at(1);
    return forms.at(2);
}
