#pragma once

#include <QFrame>

class QLabel;

// A page's alert, confirm or prompt as the member sees it: a strip across the top of the page's own
// view, never a window of its own and never modal. The page got its answer when it asked (none given,
// nothing typed); this only shows what it said, until the member closes it or the document goes.
class TPageMessage : public QFrame
{
    Q_OBJECT

public:
    explicit TPageMessage(QWidget* view);

    // Shows `text` (the latest, if the page asks again), laid over the top of the view.
    void Show(const QString& text);
    // Closed by the member.
    Q_SIGNAL void Dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    QLabel* FText;
};
