#include "ClickLabelAccessible.h"

#include "uMain.h"

#include <QAccessibleWidget>
#include <QTextDocumentFragment>

namespace {

class TClickLabelAccessible : public QAccessibleWidget
{
public:
    explicit TClickLabelAccessible(TClickLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            if (!name.isEmpty())
                return name;
            return QTextDocumentFragment::fromHtml(Label()->text()).toPlainText();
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
        // Only what a mouse could reach: a hidden or disabled label cannot be clicked either.
        TClickLabel* label = Label();
        if (label->isEnabled() && label->isVisible())
            Q_EMIT label->clicked(label);
    }

private:
    TClickLabel* Label() const { return static_cast<TClickLabel*>(widget()); }
};

} // namespace

QAccessibleInterface* ClickLabelAccessibleFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("TClickLabel"))
        return nullptr;
    if (auto* label = qobject_cast<TClickLabel*>(object))
        return new TClickLabelAccessible(label);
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
