// The readers of the history commands a peer sends a board: the shape id
// list (action 2), one shape (action 3) and the shapes asked for by id
// (action 4), on the teacher's and on the student's board.
//
// Input: a byte whose low bits pick the action (2, 3 or 4) and whose next bit
// the side, then the payload.
#include "boardcounters.h"
#include "session/sessioninfo.h"
#include "testdatahome.h"
#include "writingstore.h"
#include "writingsynccontext.h"
#include "writingsynchronizer.h"

#include "log/tavrolog.h"

#include <nyDraw/drawpanel.h>

#include <QApplication>

#include <cstdint>

namespace {

// Stores nothing: the history commands never reach the store.
class NoStore : public WritingStore
{
public:
    void addWriting(const QString &, const QString &, const QString &, const QString &, const QString &,
                    const QByteArray &, WriteDone done) override
    {
        done({true, 0, QString()});
    }
    void deleteWritings(const QString &, const QString &, const QString &, const QString &, const QString &,
                        WriteDone done) override
    {
        done({true, 0, QString()});
    }
    void getAllWritings(const QString &, const QString &, const QString &, FetchDone) override { }
};

struct Side
{
    explicit Side(int role)
    {
        auto *data = new SessionData;
        data->userId = role == SessionData::TeacherRole ? QStringLiteral("t1") : QStringLiteral("s1");
        data->role = role;
        data->roomId = QStringLiteral("room42");
        data->mode = LiveClass;
        session.setRoomData(data);
        panel = new DrawPanel;
        panel->resize(160, 120);
        panel->setNormalizeCoordinate(QRectF(0, 0, 160, 120));
        panel->setIsAutoSave(false);
        WritingSyncContext context;
        context.session = &session;
        context.store = &store;
        context.counters = &counters;
        sync = new WritingSynchronizer(panel, WritingSynchronizer::MiniPanel, nullptr, context);
        sync->setPage();
    }

    SessionInfo session;
    NoStore store;
    BoardCounters counters;
    DrawPanel *panel = nullptr;
    WritingSynchronizer *sync = nullptr;
};

// Made once and kept: the application's platform is not torn down per input.
struct Boards
{
    Boards()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        home = new TestDataHome;
        TavroLog::instance()->start();
        teacher = new Side(SessionData::TeacherRole);
        student = new Side(SessionData::StudentRole);
    }

    int argc = 1;
    char name[5] = "fuzz";
    char *argv[2] = {name, nullptr};
    QApplication *app = nullptr;
    TestDataHome *home = nullptr;
    Side *teacher = nullptr;
    Side *student = nullptr;
};

Boards &boards()
{
    static Boards *const made = new Boards;
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Boards &made = boards();
    if (size == 0)
        return 0;
    Side *side = data[0] & 4 ? made.teacher : made.student;
    const QString payload = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    switch (data[0] % 3) {
    case 0:
        side->sync->compareDrawHistoryList(payload);
        break;
    case 1:
        side->sync->receiveHistoreShape(payload);
        break;
    default:
        side->sync->getDrawHistoryShapes(payload);
        break;
    }
    // A page that grows without end would only measure the fuzzer's patience.
    if (side->panel->getShapeIds().size() > 200)
        side->panel->reset();
    return 0;
}
