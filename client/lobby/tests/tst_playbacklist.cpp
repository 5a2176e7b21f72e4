/*
 * Checks how PlaybackList turns a JSON reply into a status, a popup text, a log line and a list of
 * entries. A table of replies goes through read(), popupText() and logText() in turn; a separate
 * reply of mixed items shows which of them become entries. The replies are literals parsed in
 * memory, so no server takes part.
 */
#include "playbacklist.h"

#include <QtTest>

class TestPlaybackList : public QObject
{
    Q_OBJECT
private slots:
    void outcome_data();
    void outcome();
    void entries();
};

void TestPlaybackList::outcome_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("popup");
    QTest::addColumn<QString>("log"); // the start of the log line

    // The same reply counts as Listed in the last row, so the success flag alone decides here.
    QTest::newRow("request failed") << false << QByteArray(R"({"record_list":[]})") << int(PlaybackList::RequestFailed)
                                    << "服务器请求课程回放时发生错误"
                                    << "Get playback replay error, errCode: 7, errStr: down, data: {";
    // A request that succeeded still ends as RequestFailed when its JSON is an array at the top.
    QTest::newRow("not an object") << true << QByteArray("[1]") << int(PlaybackList::RequestFailed)
                                   << "服务器请求课程回放时发生错误"
                                   << "Get playback replay error, errCode: 7";
    QTest::newRow("no record_list") << true << QByteArray(R"({"list":[]})") << int(PlaybackList::NoRecordList)
                                    << "服务器返回用回放列表数据格式错误，不包含record_list字段"
                                    << "Get playback replay error, data not contains record_list, data: {";
    // A null list gets the popup about no playback, while an empty array below is Listed with no
    // popup or log.
    QTest::newRow("null") << true << QByteArray(R"({"record_list":null})") << int(PlaybackList::Empty)
                          << "当前课程没有回放视频"
                          << "Get playback replay ok, play list is empty.";
    QTest::newRow("a text") << true << QByteArray(R"({"record_list":"x"})") << int(PlaybackList::BadRecordList)
                            << "服务器返回用回放列表数据格式错误，格式错误字段：record_list"
                            << "Get playback replay error, record_list format error, data: {";
    QTest::newRow("empty array: nothing to say")
        << true << QByteArray(R"({"record_list":[]})") << int(PlaybackList::Listed) << QString() << QString();
}

void TestPlaybackList::outcome()
{
    QFETCH(bool, success);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QString, popup);
    QFETCH(QString, log);

    const QJsonDocument document = QJsonDocument::fromJson(reply);
    const PlaybackList list = PlaybackList::read(success, document);
    QCOMPARE(int(list.status), status);
    QCOMPARE(list.popupText(), popup);
    const QString line = list.logText(7, QStringLiteral("down"), document);
    // Every text starts with an empty string, so a row expecting no log line must check isEmpty()
    // itself.
    QVERIFY2(log.isEmpty() ? line.isEmpty() : line.startsWith(log), qPrintable(line));
}

void TestPlaybackList::entries()
{
    // Three items give two entries: the bare text "odd" is skipped and the object after it is
    // still read.
    const QJsonDocument document = QJsonDocument::fromJson(
        R"({"record_list":[{"_id":"a1","title":"Lesson 1","record_flv":"http://h/1.flv","start_record":"09:00",
            "end_record":"09:45","durationTime":2700},"odd",{"title":"Lesson 2"}]})");
    const PlaybackList list = PlaybackList::read(true, document);
    QCOMPARE(int(list.status), int(PlaybackList::Listed));
    QCOMPARE(list.entries.size(), 2);
    const PlaybackList::Entry &first = list.entries.first();
    // durationTime is a number in the JSON, 2700, and is held as the text "2700".
    QCOMPARE(
        QStringList({first.id, first.title, first.recordFlv, first.startRecord, first.endRecord, first.durationTime}),
        QStringList({"a1", "Lesson 1", "http://h/1.flv", "09:00", "09:45", "2700"}));
    QCOMPARE(list.entries.last().title, QStringLiteral("Lesson 2"));
    // An item without _id is kept, with an empty id.
    QCOMPARE(list.entries.last().id, QString());
}

QTEST_APPLESS_MAIN(TestPlaybackList)
#include "tst_playbacklist.moc"
