#include "PageMessage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// A page may say a great deal; the strip shows the start of it.
constexpr qsizetype kLongestText = 600;

} // namespace

TPageMessage::TPageMessage(QWidget* view) : QFrame(view), FText(new QLabel(this))
{
    setObjectName(u"pageMessage"_s);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setAccessibleName(u"Сообщение страницы"_s);
    // The page's words are text, never markup of ours.
    FText->setTextFormat(Qt::PlainText);
    FText->setWordWrap(true);
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* close = new QPushButton(u"Закрыть"_s, this);
    close->setObjectName(u"pageMessageClose"_s);
    connect(close, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT Dismissed();
    });
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(FText, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
    view->installEventFilter(this);
    hide();
}

void TPageMessage::Show(const QString& text)
{
    const QString shown = text.size() > kLongestText ? text.left(kLongestText) + u'…' : text;
    FText->setText(u"Сообщение страницы: "_s + shown);
    Place();
    show();
    raise();
}

bool TPageMessage::eventFilter(QObject* watched, QEvent* event)
{
    // The view's own drawing surface arrives as a child after this strip and would cover it.
    if (watched == parent() && isVisible() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        Place();
        raise();
    }
    return QFrame::eventFilter(watched, event);
}

void TPageMessage::Place()
{
    const QWidget* view = parentWidget();
    const int width = view->width();
    resize(width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    move(0, 0);
}
