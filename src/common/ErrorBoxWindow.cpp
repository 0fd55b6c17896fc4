#include "ErrorBoxWindow.h"

#include <QMessageBox>

QMessageBox* OpenErrorBoxWindow(const QString& text, TErrorBoxClosed closed)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Ошибка"), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Application-modal, as the box always was, so that it stays usable above a modal dialog; shown
    // rather than executed, so that nobody's work waits for the click.
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)] { closed(); });
    box->show();
    return box;
}

TErrorBoxWindowInstaller::TErrorBoxWindowInstaller()
{
    SetErrorBoxWindow([](const QString& text, TErrorBoxClosed closed) { OpenErrorBoxWindow(text, std::move(closed)); });
}

TErrorBoxWindowInstaller::~TErrorBoxWindowInstaller()
{
    SetErrorBoxWindow({});
}
