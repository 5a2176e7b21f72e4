// A second process for the peer tests.
//   peerhelper serve <appId>   owns the instance, prints "ready", then one line per text received
//   peerhelper send <appId> <text> <timeoutMs>   prints "client 1|0" and "sent 1|0"
#include "localpeer.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    QTextStream out(stdout);
    LocalPeer peer(nullptr, args.at(2));
    if (args.at(1) == QLatin1String("serve")) {
        if (peer.isClient())
            return 3;
        QObject::connect(&peer, &LocalPeer::messageReceived, [&out](const QString &text) {
            out << "got " << text.toUtf8().toHex() << '\n';
            out.flush();
        });
        out << "ready\n";
        out.flush();
        return app.exec();
    }
    if (args.at(1) == QLatin1String("send") && args.size() == 5) {
        out << "client " << int(peer.isClient()) << '\n';
        out << "sent " << int(peer.sendMessage(args.at(3), args.at(4).toInt())) << '\n';
        return 0;
    }
    return 2;
}
