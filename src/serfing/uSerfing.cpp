#include "uSerfing.h"

#include "mainwindow/uBannerImage.h"

#include <QTimer>

// Placeholder until the surfing window lands.
TfrmSerfing* frmSerfing = nullptr;
TfrmSerfing* frmAutoSerfing = nullptr;

TfrmSerfing::TfrmSerfing(bool autoMode, QWidget* owner) : QWidget(owner), FAutoMode(autoMode)
{
    setAttribute(Qt::WA_DeleteOnClose);
    imgBanner = new TBannerImage(this);
    Timer = new QTimer(this);
}

TfrmSerfing::~TfrmSerfing()
{
    (FAutoMode ? frmAutoSerfing : frmSerfing) = nullptr;
}

void TfrmSerfing::FormResize() {}
