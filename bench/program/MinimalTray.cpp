// The reference of the whole-program benchmark: the least a Qt Widgets program with a dialog and a
// tray icon costs, built with the same Qt and run the same way as the agent.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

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
    return QApplication::exec();
}
