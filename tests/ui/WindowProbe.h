#pragma once

#include "DarkPalette.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class TSetupFixture;

// One piece of text as a window paints it: the colour of the text and the colour behind it, the
// latter read from a rendering of the whole window.
struct TTextSample
{
    QWidget* Widget = nullptr;
    QString Where; // window title / widget class / text, unique enough to pair samples across runs
    QColor Text;
    QColor Background;
};

// Every visible label, link, check box, news line and grid cell of `window`.
QList<TTextSample> TextSamples(QWidget* window);

// Where a visible label or check box of `window` paints its text, in the coordinates of `window`,
// and whether that text is cut by the widget's own box.
struct TTextBox
{
    QString Where;
    QWidget* Widget = nullptr;
    QRect Painted; // the text's extent
    bool Cut = false;
};
QList<TTextBox> TextBoxes(QWidget* window);

// Every window of the program at once, filled with sample data: login, settings, main window, both
// surfing windows, the referral list and both exchange histories. The service address points at a
// closed port, so requests fail quietly.
class TAllWindows
{
public:
    TAllWindows();
    ~TAllWindows();
    TAllWindows(const TAllWindows&) = delete;
    TAllWindows& operator=(const TAllWindows&) = delete;

    QList<QWidget*> Windows() const;
    QWidget* Login() const { return FLogin.get(); }
    QWidget* Main() const { return FMain.get(); }

private:
    std::unique_ptr<TSetupFixture> FSetup;
    QTemporaryDir FDir;
    std::unique_ptr<QWidget> FLogin;
    std::unique_ptr<QWidget> FConfig;
    std::unique_ptr<QWidget> FMain;
    QList<QPointer<QWidget>> FChildren; // free themselves on close
};

// Fills the records every window reads with a plausible account.
void FillSampleAccount();
