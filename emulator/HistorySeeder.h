#pragma once

#include <QString>

// Writes `days` days of plausible history of an account into its store in `folder` (the program's
// history folder of a profile), ending now: sessions of surfing and autosurfing most days, visits
// credited, a trade on the credit exchange now and then, a withdrawal when the balance has grown.
// Returns false with `error` set when the store cannot be written.
bool SeedHistory(const QString& folder, const QString& login, int days, quint32 seed, QString* error);
