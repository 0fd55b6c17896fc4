#pragma once

#include <QWidget>

class TBannerImage;

// The main window: account summary, periodic update, banner and news, tray.
class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Starts the banner request unless one is in flight.
    void RequestBanner();
    // Opens the child window of index 0..4 or brings it forward.
    void ShowChildWindow(int index);

    TBannerImage* imgBanner = nullptr;
};

extern TfrmMain* frmMain;
