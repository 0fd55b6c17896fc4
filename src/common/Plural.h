#pragma once

#include <QString>
#include <QStringList>

// Russian plural ending of a count: forms are {one, few, many}, e.g. {"ка", "ки", "ок"}.
// Fewer than three forms give the empty text; a negative count always takes the third form.
QString PluralEnding(int count, const QStringList& forms);
