// The reference of the whole-program benchmark: the least a Qt Widgets program with a dialog and a
// tray icon costs, built with the same Qt and run the same way as the agent. Built a second time with
// MINIMAL_TRAY_CURL, it also makes one request with libcurl, as signing in needs: given an address, it
// fetches it once the dialog is up (the same libcurl, set up the plain way).

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#ifdef MINIMAL_TRAY_CURL
#include <curl/curl.h>
#endif

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap picture(32, 32);
    picture.fill(Qt::darkCyan);
    QSystemTrayIcon tray{QIcon(picture)};
    QMenu menu;
    menu.addAction(u"Выход"_s, &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(u"minimal"_s);
    tray.show();

    QDialog dialog;
    dialog.setWindowTitle(u"Minimal tray"_s);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(u"Минимальная программа с иконкой в трее"_s));
    auto* button = new QPushButton(u"OK"_s);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::hide);
    dialog.show();
#ifdef MINIMAL_TRAY_CURL
    const QByteArray address = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (!address.isEmpty())
        QTimer::singleShot(0, &app, [address] {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, address.constData());
            curl_easy_setopt(
                curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
            curl_easy_perform(curl);
            curl_easy_cleanup(curl);
        });
#endif
    return QApplication::exec();
}
