#include "apppaths.h"
#include "settings.h"
#include "tavrolog.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("TavroClient"));
    QApplication application(argc, argv);

    TavroLog::instance()->start(QThread::currentThread()->priority());
    TLOG_INFO(QStringLiteral("Application starting... settings: ") + userSettingsFile());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Orbi"));
    window.resize(1280, 800);
    window.show();
    application.exec();
    return 1;
}
