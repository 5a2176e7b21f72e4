// Feeds any text to the head-image reply reader: a picture comes out only
// for an object with both keys, and it is always the round 30 x 30 one.
#include "headimage.h"
#include "log/tavrolog.h"
#include "testdatahome.h"

#include <QGuiApplication>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // Pictures need a GUI application; the reader logs what it refuses.
    static int argc = 1;
    static char name[] = "fuzz_headimagereply";
    static char *argv[] = {name, nullptr};
    static const bool offscreen
        = qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Kept to the end: the offscreen screen leaks when the application goes.
    static QGuiApplication *application = new QGuiApplication(argc, argv);
    static TestDataHome home;
    static const bool logging = [] {
        TavroLog::instance()->start();
        return true;
    }();
    Q_UNUSED(offscreen)
    Q_UNUSED(application)
    Q_UNUSED(logging)
    const QJsonDocument reply = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    const QPixmap round = HeadImage::readReply(reply);
    const QJsonObject object = reply.object();
    if (!round.isNull()
        && (!object.contains(QLatin1String("userName")) || !object.contains(QLatin1String("content"))
            || round.size() != QSize(30, 30)))
        std::abort();
    return 0;
}
