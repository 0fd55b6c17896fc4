/*
 * Keeps a process-wide list of open forms and a single main form. Both are held as QPointer, so a
 * destroyed object reads as null. TWindowMessage events are delivered to them synchronously
 * through sendEvent.
 */
#include "uDispatch.h"

#include <QCoreApplication>
#include <QList>

namespace {

QList<QPointer<QObject>>& openForms()
{
    static QList<QPointer<QObject>> forms;
    return forms;
}

QPointer<QObject>& mainForm()
{
    static QPointer<QObject> form;
    return form;
}

} // namespace

TFormRegistration::TFormRegistration(QObject* form) : FForm(form)
{
    openForms().append(QPointer<QObject>(form));
}

TFormRegistration::~TFormRegistration()
{
    // Removes every entry for this form, and also any entry whose object has already been
    // destroyed.
    openForms().removeIf([this](const QPointer<QObject>& p) { return p.isNull() || p.data() == FForm; });
}

void SetMainForm(QObject* form)
{
    mainForm() = form;
}

QObject* MainForm()
{
    return mainForm().data();
}

void SendToMainForm(int message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Nothing is sent while no main form has been set or after it has been destroyed.
    if (QObject* target = MainForm()) {
        TWindowMessage event(message, wParam, lParam);
        QCoreApplication::sendEvent(target, &event);
    }
}

void BroadcastToForms(int message)
{
    // A receiver may open or close forms while it runs; walk a snapshot, skipping forms gone meanwhile.
    const QList<QPointer<QObject>> snapshot = openForms();
    for (auto it = snapshot.crbegin(); it != snapshot.crend(); ++it) {
        if (QObject* target = it->data()) {
            TWindowMessage event(message, 0, 0);
            QCoreApplication::sendEvent(target, &event);
        }
    }
}
