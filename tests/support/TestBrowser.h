#pragma once

#include "serfing/SerfingBrowserApi.h"

#include <QUrl>
#include <QWidget>

#include <memory>

// A browser for suites of the windows that use one: it counts the pages it is asked for, shows none,
// and tells the window a page is on view only when the test says so. Suites derive from it for more.
class TTestBrowser : public QWidget, public ISerfingBrowser
{
public:
    explicit TTestBrowser(QWidget* parent) : QWidget(parent) {}
    QWidget* Widget() override { return this; }
    void SetEvents(TBrowserEvents events) override { Events = std::move(events); }
    void ShowDocument(std::shared_ptr<const IDocumentSource>) override { ++Documents; }
    void ShowEmptyDocument() override {}
    void SetMuted(bool) override {}
    QUrl DocumentUrl() const override { return {}; }
    void SetModalDialogHandler(std::function<void(bool)>) override {}

    void ReportOnView() { Events.DocumentOnView(); }

    TBrowserEvents Events; // what the window asked to be told
    int Documents = 0;     // pages asked for
};
