#pragma once

#include <QWidget>

class QTimer;
class TBannerImage;

// The surfing window, in serfing (picture-number check) or autosurfing (unattended) mode.
class TfrmSerfing : public QWidget
{
    Q_OBJECT

public:
    TfrmSerfing(bool autoMode, QWidget* owner = nullptr);
    ~TfrmSerfing() override;

    // Lays out the top panel (banner beside the logo and countdown).
    void FormResize();

    TBannerImage* imgBanner = nullptr;
    QTimer* Timer = nullptr;  // the countdown, ticking once a second
    bool FCounting = false;   // a countdown is running

private:
    bool FAutoMode;
};

extern TfrmSerfing* frmSerfing;
extern TfrmSerfing* frmAutoSerfing;
