#include "app/uSetup.h"
#include "mainwindow/uMain.h"

#include <QApplication>

#include <memory>

// Placeholder entry sequence until the application shell lands.
int main(int argc, char* argv[])
{
    auto setup = std::make_unique<TSetup>();
    Setup = setup.get();
    int rc = 0;
    {
        QApplication app(argc, argv);
        TfrmMain window;
        frmMain = &window;
        window.show();
        rc = QApplication::exec();
        frmMain = nullptr;
    }
    setup.reset();
    Setup = nullptr;
    return rc;
}
