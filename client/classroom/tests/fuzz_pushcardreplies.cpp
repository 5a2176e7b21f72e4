// Feeds arbitrary JSON to the three check-in reply readers and to the
// check-in logic itself: the input's lines are the course information, the
// service time and the check-in result (its first byte picks success and the
// error code). Whatever the service answers, nothing crashes and the status
// stays 0, 1 or 2.
#include "dopushcard.h"
#include "pushcardreplies.h"
#include "session/sessioninfo.h"

#include <QApplication>
#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

struct Fixture
{
    Fixture()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        auto *record = new SessionData;
        record->roomId = QStringLiteral("R1");
        record->role = SessionData::StudentRole;
        session.setRoomData(record);
    }

    int argc = 1;
    char name[8] = "fuzz";
    char *argv[2] = {name, nullptr};
    QApplication *app = nullptr;
    SessionInfo session;
};

void checkStatus(const DoPushCard &pushCard)
{
    const int status = pushCard.status();
    if (status < 0 || status > 2)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture *fixture = new Fixture;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const QList<QByteArray> lines = input.split('\n');
    const QJsonDocument course = QJsonDocument::fromJson(lines.value(0));
    const QJsonDocument time = QJsonDocument::fromJson(lines.value(1));
    const QByteArray resultLine = lines.value(2);
    const QJsonDocument result = QJsonDocument::fromJson(resultLine.mid(1));

    for (bool teacher : {true, false}) {
        const PushCardReplies::CourseInfo info = PushCardReplies::readCourseInfo(course, teacher);
        if (info.status != NotCheckedIn && info.status != CheckedIn)
            std::abort();
    }
    const PushCardReplies::ServiceTime now = PushCardReplies::readServiceTimeReply(time);
    PushCardReplies::secondsSinceStart(QDateTime::currentDateTime(), now.now);

    DoPushCard pushCard(nullptr, &fixture->session);
    pushCard.start();
    const int flags = resultLine.isEmpty() ? 0 : quint8(resultLine.at(0));
    const bool accepted = flags & 1;
    pushCard.onGetCourseInfo(true, 0, QString(), course);
    checkStatus(pushCard);
    pushCard.onGetServerTime(true, 0, QString(), time);
    checkStatus(pushCard);
    pushCard.onCountdownTimeout();
    pushCard.onPushCardResult(accepted, flags >> 1, QString(), result);
    checkStatus(pushCard);
    PushCardReplies::refusalText(result, flags >> 1);
    pushCard.showWidget();
    checkStatus(pushCard);
    return 0;
}
