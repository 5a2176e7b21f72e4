// Arbitrary geometry texts of command (80, 2) into a pair of camera windows.
// Besides not crashing, each window stays inside the classroom area.
//
// Input: the payload as UTF-8.
#include "classroomvideocontroller.h"
#include "videomovablewidget.h"

#include <QApplication>
#include <QDebug>

#include <cstdint>
#include <cstdlib>

namespace {

// Built once and reused for every input, so each input starts from the geometry the one before
// left behind.
struct Windows
{
    Windows()
    {
        // The platform is read when the application object is constructed, so it has to be set
        // before that; a platform chosen from outside is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = new QApplication(argc, argv);
        area = new QWidget;
        area->resize(1600, 900);
        local = new VideoMovableWidget(area, QRect(0, 0, 1920, 1080));
        remote = new VideoMovableWidget(area, QRect(0, 0, 1920, 1080));
        // Starts the second window directly below the first.
        remote->move(0, local->height());
    }

    // QApplication refers to argc and argv for its whole life, so they are members next to it, not
    // locals of the constructor.
    int argc = 1;
    char name[16] = "fuzz_videosize";
    char *argv[2] = {name, nullptr};
    QApplication *application;
    QWidget *area;
    VideoMovableWidget *local;
    VideoMovableWidget *remote;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Texts above 4096 bytes are skipped.
    if (size > 1 << 12)
        return 0;
    static Windows windows;
    const QString payload = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    ClassroomVideoController::applyVideoSize(payload, windows.local, windows.remote);
    const QRect area = windows.area->rect();
    for (VideoMovableWidget *window : {windows.local, windows.remote}) {
        // A window whose edge lies on the area's edge still counts as inside.
        if (!area.contains(window->geometry())) {
            qWarning() << "outside the area:" << window->geometry() << payload;
            std::abort();
        }
    }
    return 0;
}
