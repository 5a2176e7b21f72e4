#include "lessonnotes.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestLessonNotes : public QObject
{
    Q_OBJECT
private slots:
    void acknowledgingLetsTheCallerGoOn();
};

void TestLessonNotes::acknowledgingLetsTheCallerGoOn()
{
    LessonNotes notes;
    notes.show();
    QSignalSpy spy(&notes, &LessonNotes::sigContinue);
    // The caller hears it first; the notice closes after.
    connect(&notes, &LessonNotes::sigContinue, this, [&notes] { QVERIFY(notes.isVisible()); });
    QTest::mouseClick(notes.findChild<QPushButton *>(QStringLiteral("btnKnow")), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!notes.isVisible());
}

QTEST_MAIN(TestLessonNotes)
#include "tst_lessonnotes.moc"
