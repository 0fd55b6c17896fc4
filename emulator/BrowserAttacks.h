#pragma once

#include "SiteCatalog.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Sites whose pages attack the surfing browser rather than the program's fetch, each served at
// "/<kind>/" and handed out only when asked for, as the other hostile sites are:
//   dialogs: alert, confirm and prompt as the page loads;
//   unload: asks before it is left (once the member has clicked into it);
//   loop-early: a script that never ends, before anything is drawn;
//   loop-late: the page is drawn, then its script never ends;
//   memory: fills memory, 128 MiB at a time, up to 3 GiB;
//   loopback: reaches for the member's own computer (the service's port on 127.0.0.1) with a picture,
//       a frame and a fetch, then sends the page there;
//   frames: an ordinary page with another page in a frame and a link to download its picture;
//   probe: looks for the documents of other surfing windows by their addresses, and reports to its own
//       site what it found ("/probe/found?n=N").
QList<TSiteInfo> BrowserAttackSites();
bool IsBrowserAttack(const TSiteInfo& site);
// The page of such a site; `serviceBase` is where the member's own computer answers
// ("http://127.0.0.1:8080/").
QByteArray BrowserAttackPage(const TSiteInfo& site, const QString& serviceBase);
