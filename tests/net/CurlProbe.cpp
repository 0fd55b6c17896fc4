// Makes one request to the address given and prints its completion code: how the client behaves with
// whatever libcurl the dynamic loader finds for this process.
#include "net/THttpCli.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    THttpCli client;
    client.SetURL(QString::fromLocal8Bit(argv[1]));
    QObject::connect(&client, &THttpCli::RequestDone, &app, [](int code) {
        std::printf("%d\n", code);
        QCoreApplication::exit(0);
    });
    client.GetASync();
    QTimer::singleShot(20'000, &app, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}
