// Makes one request to the address given and prints its completion code: how the client behaves with
// whatever libcurl the dynamic loader finds for this process. A second line tells what the environment
// holds of GNUTLS_NO_IMPLICIT_INIT afterwards ("unset" when nothing).
#include "net/THttpCli.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QString::fromLocal8Bit(argv[1]));
    QObject::connect(&client, &THttpCli::RequestDone, &app, [](int code) {
        const QByteArray left = qEnvironmentVariableIsSet("GNUTLS_NO_IMPLICIT_INIT")
                                    ? qgetenv("GNUTLS_NO_IMPLICIT_INIT")
                                    : QByteArray("unset");
        std::printf("%d\n%s\n", code, left.constData());
        QCoreApplication::exit(0);
    });
    if (!client.GetASync())
        return 4;
    QTimer::singleShot(20'000, &app, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}
