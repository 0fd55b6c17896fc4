#include "ClickLabelAccessible.h"

#include "uNewsLabel.h"
#include "ui/KeyboardAccess.h"
#include "ui/uBannerImage.h"

#include <QAccessibleWidget>
#include <QTextDocumentFragment>

#include <functional>

namespace {

// A widget that acts as a link: named, with a press action that does what a click does. Only what a
// mouse could reach is followed: a hidden or disabled control cannot be clicked either.
class TLinkAccessible : public QAccessibleWidget
{
public:
    TLinkAccessible(QWidget* widget, std::function<void()> press, std::function<QString()> fallbackName)
        : QAccessibleWidget(widget, QAccessible::Link), FPress(std::move(press)), FFallbackName(std::move(fallbackName))
    {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() && FFallbackName ? FFallbackName() : name;
        }
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }

    void doAction(const QString& action) override
    {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (widget()->isEnabled() && widget()->isVisible())
            FPress();
    }

private:
    std::function<void()> FPress;
    std::function<QString()> FFallbackName;
};

// Our own windows are plain widgets, which Qt presents as a filler; a screen reader then never
// announces them as windows. Dialogs and Qt's own windows keep their interfaces.
bool IsPlainTopLevel(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow())
        return false;
    const QMetaObject* mo = object->metaObject();
    while (mo && !QByteArray(mo->className()).startsWith('Q'))
        mo = mo->superClass();
    return mo == &QWidget::staticMetaObject;
}

} // namespace

QAccessibleInterface* ClickLabelAccessibleFactory(const QString& className, QObject* object)
{
    // Asked once per class from the object's own up to QObject: answer at the most derived class only.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* label = qobject_cast<TActivatableLabel*>(object))
        return new TLinkAccessible(
            label, [label] { Q_EMIT label->activated(); },
            [label] { return QTextDocumentFragment::fromHtml(label->text()).toPlainText(); });
    // A plain widget class without meta-object of its own, so told by its type, asked of plain widgets
    // only: objects of libraries built without type information (the browser engine's) have none to ask.
    auto* news = className == QLatin1String("QWidget") ? dynamic_cast<TNewsLabel*>(object) : nullptr;
    if (news)
        return new TLinkAccessible(
            news,
            [news] {
                if (news->FOnMoreClick)
                    news->FOnMoreClick(news);
            },
            [news] { return news->MoreText(); });
    if (auto* banner = qobject_cast<TBannerImage*>(object))
        return new TLinkAccessible(banner, [banner] { Q_EMIT banner->clicked(); }, {});
    if (IsPlainTopLevel(object))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

void InstallClickLabelAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&ClickLabelAccessibleFactory);
}
