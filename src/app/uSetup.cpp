#include "uSetup.h"

// Placeholder until the settings store lands: keeps values in memory only.
TSetup* Setup = nullptr;

TSetup::TSetup() { LoadSetup(); }
TSetup::TSetup(QString path) : FPath(std::move(path)) { LoadSetup(); }
TSetup::~TSetup() { SaveSetup(); }
void TSetup::SaveSetup() {}
void TSetup::LoadSetup()
{
    FTimerInterval = 30;
    FShowBaloon = true;
}

void TSetup::SetTimerUpdate(bool v)
{
    FTimerUpdate = v;
    if (OnTimerInterval)
        OnTimerInterval(this);
}

void TSetup::SetTimerInterval(std::uint32_t v)
{
    FTimerInterval = v;
    if (OnTimerEnabled)
        OnTimerEnabled(this);
}
