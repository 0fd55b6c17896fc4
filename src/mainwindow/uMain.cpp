#include "uMain.h"

#include "uBannerImage.h"

// Placeholder until the main window lands.
TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent)
{
    imgBanner = new TBannerImage(this);
    setWindowTitle(QStringLiteral("Orbisto"));
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::RequestBanner() {}
void TfrmMain::ShowChildWindow(int) {}
