#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "logtext.h"
#include "popupqrcode.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "testdatahome.h"
#include "util/screenscale.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QUrlQuery>
#include <QtTest>

#include <qrcodegen.hpp>

class TestPopupQRCode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void firstShowMakesACode();
    void laterShows_data();
    void laterShows();
    void openPopupRenewsEveryPeriod();
    void tickWhileHiddenStopsTheRefresh();
    void emptyRoomIdGivesAnEmptyRoomId();
    void codeHoldsTheAddress();
    void logKeepsNoToken();
    void formAtScaleOne();

private:
    QWidget m_window;
    QDateTime m_now;
    SessionData *m_session = nullptr;
    std::unique_ptr<PopupQRCode> m_popup;
};

namespace {
const QDateTime kStart(QDate(2024, 3, 5), QTime(9, 30, 15, 42));

QString expectedAddress(const QString &roomId, const QDateTime &time)
{
    const QString stamp = time.toString("yyyyMMddhhmmsszzz");
    return "https://pages.test/student/uploadImg?roomId=" + roomId + "&appId=424242&timeStamp=" + stamp
        + "&token=" + makeRequestSign(stamp);
}
} // namespace

void TestPopupQRCode::initTestCase()
{
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    QCoreApplication::setApplicationName("TavroClient");
    // No final "/": the address still gets one before the page name.
    writeSetting(userSettingsFile(), "Service", "uploadPage", "https://pages.test/student");
    writeSetting(userSettingsFile(), "Service", "appId", "424242");
    TavroLog::instance()->start();
    m_session = new SessionData;
    SessionInfo::instance()->setRoomData(m_session);
    m_window.resize(600, 400);
    m_window.show();
}

void TestPopupQRCode::init()
{
    m_session->roomId = "room42";
    m_now = kStart;
    m_popup = std::make_unique<PopupQRCode>(&m_window);
    m_popup->setClock([this] { return m_now; });
}

void TestPopupQRCode::cleanupTestCase()
{
    m_popup.reset();
}

void TestPopupQRCode::firstShowMakesACode()
{
    QSignalSpy shown(m_popup.get(), &PopupQRCode::sigShow);
    QVERIFY(m_popup->address().isEmpty());
    m_popup->show();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QString("20240305093015042"));
    QCOMPARE(m_popup->address(), expectedAddress("room42", kStart));
    QVERIFY(QSvgRenderer(m_popup->svg()).isValid());
}

void TestPopupQRCode::laterShows_data()
{
    QTest::addColumn<qint64>("laterMs");
    QTest::addColumn<bool>("used");
    QTest::addColumn<bool>("newCode");
    QTest::newRow("within five minutes") << qint64(4 * 60000) << false << false;
    QTest::newRow("at five minutes exactly") << qint64(300000) << false << false;
    QTest::newRow("used") << qint64(1000) << true << true;
    QTest::newRow("after five minutes") << qint64(300001) << false << true;
}

void TestPopupQRCode::laterShows()
{
    QFETCH(qint64, laterMs);
    QFETCH(bool, used);
    QFETCH(bool, newCode);
    m_popup->show();
    const QString first = m_popup->address();
    m_popup->hide();
    m_now = kStart.addMSecs(laterMs);
    if (used)
        m_popup->setUsed(true);
    QSignalSpy shown(m_popup.get(), &PopupQRCode::sigShow);
    m_popup->show();
    QCOMPARE(shown.count(), newCode ? 1 : 0);
    QCOMPARE(m_popup->address(), newCode ? expectedAddress("room42", m_now) : first);
    if (newCode) {
        // A fresh code is unused again.
        m_popup->hide();
        m_now = m_now.addSecs(10);
        m_popup->show();
        QCOMPARE(shown.count(), 1);
    }
}

void TestPopupQRCode::openPopupRenewsEveryPeriod()
{
    m_popup->setRefreshPeriodMs(30);
    QSignalSpy shown(m_popup.get(), &PopupQRCode::sigShow);
    m_popup->setClock([this] { return m_now = m_now.addSecs(1); });
    m_popup->show();
    QTRY_VERIFY(shown.count() >= 3);
    QSet<QString> stamps;
    for (const QList<QVariant> &call : shown)
        stamps.insert(call.at(0).toString());
    QCOMPARE(stamps.size(), shown.count());
    QVERIFY(!stamps.contains(QString()));
    QCOMPARE(m_popup->address(), expectedAddress("room42", m_now));
}

void TestPopupQRCode::tickWhileHiddenStopsTheRefresh()
{
    m_popup->setRefreshPeriodMs(30);
    m_popup->show();
    QSignalSpy shown(m_popup.get(), &PopupQRCode::sigShow);
    m_popup->hide();
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QString());
    QTest::qWait(150);
    QCOMPARE(shown.count(), 1); // stopped

    // The next show decides by the code's age again.
    m_now = m_now.addMSecs(31);
    m_popup->show();
    QCOMPARE(shown.count(), 2);
    QCOMPARE(shown.at(1).at(0).toString(), m_now.toString("yyyyMMddhhmmsszzz"));
}

void TestPopupQRCode::emptyRoomIdGivesAnEmptyRoomId()
{
    m_session->roomId.clear();
    m_popup->show();
    QCOMPARE(m_popup->address(), expectedAddress("", kStart));
    QVERIFY(m_popup->address().contains("?roomId=&appId="));
}

void TestPopupQRCode::codeHoldsTheAddress()
{
    // A room id with a query character travels encoded, not as a new parameter.
    m_session->roomId = "room|7&x=1";
    m_popup->show();
    const QString address = m_popup->address();
    QCOMPARE(address, expectedAddress("room%7C7%26x%3D1", kStart));
    const QString stamp = kStart.toString("yyyyMMddhhmmsszzz");
    QCOMPARE(QUrlQuery(QUrl(address)).queryItemValue("roomId", QUrl::FullyDecoded), QString("room|7&x=1"));
    QCOMPARE(QUrlQuery(QUrl(address)).queryItemValue("token"),
             requestSign(QJsonObject(), "424242", stamp, ServiceConfig::appKey()));

    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(address.toUtf8().constData(),
                                                                 qrcodegen::QrCode::Ecc(PopupQRCode::kErrorCorrection));
    QSet<QPair<int, int>> dark;
    for (int y = 0; y < code.getSize(); ++y) {
        for (int x = 0; x < code.getSize(); ++x) {
            if (code.getModule(x, y))
                dark.insert({x + 1, y + 1}); // one module of border
        }
    }
    const QString svg = QString::fromUtf8(m_popup->svg());
    const QString extent = QString::number(code.getSize() + 2);
    QVERIFY(svg.contains("viewBox=\"0 0 " + extent + ' ' + extent + '"'));
    QSet<QPair<int, int>> drawn;
    auto matches = QRegularExpression("M(\\d+),(\\d+)h1v1h-1z").globalMatch(svg);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        drawn.insert({match.captured(1).toInt(), match.captured(2).toInt()});
    }
    QCOMPARE(drawn, dark);
}

void TestPopupQRCode::logKeepsNoToken()
{
    m_now = kStart.addDays(1); // a time stamp of its own in the shared log
    m_popup->show();
    const QString token = QUrlQuery(QUrl(m_popup->address())).queryItemValue("token");
    QVERIFY(!token.isEmpty());
    const QString stamp = m_now.toString("yyyyMMddhhmmsszzz");
    const QString text = logTextWith("timeStamp: " + stamp);
    const QStringList lines = text.split('\n').filter("timeStamp: " + stamp);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("[key]"), qPrintable(lines.first()));
    QVERIFY(lines.first().contains("roomId: room42, appId: 424242"));
    QVERIFY(lines.first().contains("url: https://pages.test/student/uploadImg?roomId=room42&appId=424242&timeStamp="
                                   + stamp));
    QVERIFY(!text.contains(token));
}

void TestPopupQRCode::formAtScaleOne()
{
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
    PopupQRCode popup(&m_window);
    setScreenMetrics(ScreenMetrics());
    QCOMPARE(popup.findChild<QWidget *>("widget")->size(), QSize(120, 120));
    QCOMPARE(popup.findChild<QWidget *>("label")->height(), 17);
    QVERIFY(popup.findChild<QWidget *>("label")->styleSheet().startsWith("font-size:12px;"));
    QCOMPARE(popup.shadowWidgets(), QList<QWidget *> {popup.findChild<QWidget *>("content")});
}

QTEST_MAIN(TestPopupQRCode)
#include "tst_popupqrcode.moc"
