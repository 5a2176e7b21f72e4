#include "popuprecordwidget.h"
#include "widgettestbench.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestPopupRecordWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void placement_data();
    void placement();
    void buttonTellsPage_data();
    void buttonTellsPage();
    void picture_data();
    void picture();
    void staysCentred();
    void fadesOut_data();
    void fadesOut();

private:
    template<typename T> T *part(const char *name) const { return m_popup->findChild<T *>(QLatin1String(name)); }

    WidgetTestBench m_bench;
    std::unique_ptr<QWidget> m_room;
    PopupRecordWidget *m_popup = nullptr;
};

void TestPopupRecordWidget::init()
{
    m_room = std::make_unique<QWidget>();
    m_room->resize(1000, 600);
    m_popup = new PopupRecordWidget(m_room.get());
    m_popup->setFadeDurationMs(1);
    m_room->show();
}

void TestPopupRecordWidget::cleanup()
{
    m_room.reset();
}

void TestPopupRecordWidget::placement_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("icon");
    QTest::addColumn<QPoint>("text");
    QTest::addColumn<QRect>("button"); // null: hidden
    QTest::addColumn<bool>("hint");

    QTest::newRow("progress") << 0 << QPoint(100, 30) << QPoint(72, 161) << QRect() << false;
    QTest::newRow("success") << 1 << QPoint(111, 21) << QPoint(72, 106) << QRect(110, 154, 80, 28) << false;
    QTest::newRow("failure") << 2 << QPoint(111, 5) << QPoint(72, 80) << QRect(100, 167, 100, 28) << true;
    // Anything else keeps the progress layout it follows and only changes the texts.
    QTest::newRow("unknown") << 5 << QPoint(100, 30) << QPoint(72, 161) << QRect() << false;
    QTest::newRow("negative") << -1 << QPoint(100, 30) << QPoint(72, 161) << QRect() << false;
}

void TestPopupRecordWidget::placement()
{
    QFETCH(int, mode);
    QFETCH(QPoint, icon);
    QFETCH(QPoint, text);
    QFETCH(QRect, button);
    QFETCH(bool, hint);

    // The room always shows the progress page first.
    m_popup->setContent(QStringLiteral("正在保存中，请勿退出哦～"), QString(), 0);
    m_popup->setContent(QStringLiteral("视频保存成功!"), QStringLiteral("我知道了"), mode);
    QCOMPARE(part<QLabel>("lblIcon")->pos(), icon);
    QCOMPARE(part<QLabel>("lblText")->pos(), text);
    QCOMPARE(part<QLabel>("lblText")->text(), QStringLiteral("视频保存成功!"));
    auto *pushButton = part<QPushButton>("pushButton");
    QCOMPARE(pushButton->text(), QStringLiteral("我知道了"));
    QCOMPARE(pushButton->isVisible(), !button.isNull());
    if (!button.isNull())
        QCOMPARE(pushButton->geometry(), button);
    QCOMPARE(part<QLabel>("tootipLabel")->isVisible(), hint);
}

void TestPopupRecordWidget::buttonTellsPage_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("success");
    QTest::newRow("success") << 1 << true;
    QTest::newRow("failure") << 2 << false;
}

void TestPopupRecordWidget::buttonTellsPage()
{
    QFETCH(int, mode);
    QFETCH(bool, success);
    QSignalSpy spy(m_popup, &PopupRecordWidget::sigClickLink);
    m_popup->setContent(QStringLiteral("text"), QStringLiteral("button"), mode);
    QTest::mouseClick(part<QPushButton>("pushButton"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toBool(), success);
}

void TestPopupRecordWidget::picture_data()
{
    QTest::addColumn<QString>("name"); // empty: a path to no file
    QTest::addColumn<bool>("plays");
    QTest::addColumn<bool>("borderImage");

    QTest::newRow("gif") << "loading.gif" << true << false;
    QTest::newRow("GIF in capitals") << "loading.GIF" << false << true;
    QTest::newRow("png") << "done.png" << false << true;
    QTest::newRow("missing") << QString() << false << false;
}

void TestPopupRecordWidget::picture()
{
    QFETCH(QString, name);
    QFETCH(bool, plays);
    QFETCH(bool, borderImage);

    const QString path = m_bench.filePath(name.isEmpty() ? QStringLiteral("nothing.png") : name);
    if (name.endsWith(QLatin1String("gif"), Qt::CaseInsensitive))
        QVERIFY(QFile::copy(QStringLiteral(PICTURE_DIR "/loading.gif"), path));
    else if (!name.isEmpty())
        QVERIFY(QImage(QStringLiteral(PICTURE_DIR "/loading.gif")).save(path));

    // A picture shown before goes, whatever comes next.
    const QString before = m_bench.filePath(QStringLiteral("before.gif"));
    QFile::copy(QStringLiteral(PICTURE_DIR "/loading.gif"), before);
    m_popup->setImage(before, QSize(40, 40));
    QVERIFY(part<QLabel>("lblIcon")->movie());

    m_popup->setImage(path, QSize(100, 90));
    auto *icon = part<QLabel>("lblIcon");
    QCOMPARE(icon->size(), QSize(100, 90));
    QCOMPARE(icon->minimumSize(), QSize(100, 90));
    QCOMPARE(icon->maximumSize(), QSize(100, 90));
    QCOMPARE(bool(icon->movie()), plays);
    if (plays) {
        QCOMPARE(icon->movie()->state(), QMovie::Running);
        QCOMPARE(icon->movie()->speed(), 110);
        QCOMPARE(icon->movie()->scaledSize(), QSize(100, 90));
    }
    QVERIFY(icon->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(icon->styleSheet(),
             QStringLiteral("background-color: rgba(255, 58, 115, 0);border-image:url(%1)")
                 .arg(borderImage ? path : QString()));
}

void TestPopupRecordWidget::staysCentred()
{
    QCOMPARE(m_popup->geometry(), QRect(0, 0, 1000, 600));
    auto *content = part<QWidget>("wgtContent");
    QCOMPARE(content->size(), QSize(300, 250));
    QCOMPARE(content->pos(), QPoint(350, 175));

    // Later changes of the room leave the popup alone.
    m_room->resize(1300, 700);
    QCOMPARE(m_popup->geometry(), QRect(0, 0, 1000, 600));

    m_popup->resize(801, 501);
    QCOMPARE(content->pos(), QPoint(250, 125));
}

void TestPopupRecordWidget::fadesOut_data()
{
    QTest::addColumn<bool>("closeAfter");
    QTest::newRow("hide") << false;
    QTest::newRow("close") << true;
}

void TestPopupRecordWidget::fadesOut()
{
    QFETCH(bool, closeAfter);
    EventCounter closes(QEvent::Close);
    m_popup->installEventFilter(&closes);
    m_popup->show();
    m_popup->fadeOut(closeAfter);
    QTRY_VERIFY(!m_popup->isVisible());
    QCOMPARE(closes.count, closeAfter ? 1 : 0);
}

QTEST_MAIN(TestPopupRecordWidget)
#include "tst_popuprecordwidget.moc"
