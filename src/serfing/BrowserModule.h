#pragma once

#include "serfing/SerfingBrowserApi.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TRewrittenPage;

// The browser module: loaded when the first surfing browser is made, never before. The engine it
// brings cannot be unloaded again, but it holds no profile and no renderer process while nobody
// surfs.
namespace BrowserModule {

// A new browser, a child of `parent`. When the module cannot be loaded, a stand-in that says so.
ISerfingBrowser* CreateBrowser(QWidget* parent);
// The module's factory, or nullptr while it is not loaded.
ISerfingBrowserFactory* Loaded();
// The addresses of the program's own services that pages are made to ask, which the browser lets them
// reach wherever they are: the counter's picture. Its statistics page is only a link opened outside
// the browser (a page opens no windows), so it is not among them.
QStringList ProgramAddresses();
// Where the module is looked for, in order: next to the program, then in its library folder.
QStringList Candidates();
// Where a file of the browser's (the module, the host) is looked for: the same two places.
QStringList PlacesOf(const QString& fileName);
// Tests name the module built beside them.
void SetFileForTests(const QString& path);
// Tests stand browsers of their own in for the real ones (an empty function undoes it).
void SetBrowserMakerForTests(std::function<ISerfingBrowser*(QWidget*)> maker);

} // namespace BrowserModule

// A rewritten page as the browser reads it, sharing the page's pieces.
std::shared_ptr<const IDocumentSource> DocumentSource(const TRewrittenPage& page, const QByteArray& site);
