#include "agoracontroller.h"
#include "fakertcengine.h"
#include "olmowebenginewidget.h"
#include "testdatahome.h"

#include <QtTest>

class TestOlmoWebEngineWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void reportsItsPageOnceShown();
    void showMaxBringsTheWindowBack_data();
    void showMaxBringsTheWindowBack();
    void closingReleasesTheEngineController();
};

void TestOlmoWebEngineWidget::initTestCase()
{
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
}

void TestOlmoWebEngineWidget::reportsItsPageOnceShown()
{
    OlmoWebEngineWidget window("Orbi");
    QSignalSpy loaded(&window, &OlmoWebEngineWidget::sigLoadFinished);
    QCOMPARE(window.windowTitle(), QString("Orbi"));
    QVERIFY(!window.isVisible());
    QVERIFY(loaded.wait(5000));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).value<OlmoWebEngineWidget *>(), &window);
    QVERIFY(window.isVisible());
}

void TestOlmoWebEngineWidget::showMaxBringsTheWindowBack_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("restored");
    QTest::newRow("showMax") << "showMax" << true;
    QTest::newRow("other text") << "something" << false;
    QTest::newRow("empty") << "" << false;
}

void TestOlmoWebEngineWidget::showMaxBringsTheWindowBack()
{
    QFETCH(QString, message);
    QFETCH(bool, restored);
    OlmoWebEngineWidget window("Orbi");
    QSignalSpy loaded(&window, &OlmoWebEngineWidget::sigLoadFinished);
    QVERIFY(loaded.wait(5000));
    window.showMinimized();
    QVERIFY(window.isMinimized());

    window.slotMsgRe(message);
    QCOMPARE(!window.isMinimized(), restored);
}

void TestOlmoWebEngineWidget::closingReleasesTheEngineController()
{
    auto *engine = new FakeRtcEngine;
    AgoraController::setFactory([engine] {
        AgoraController::Collaborators collaborators;
        collaborators.createEngine = [engine] {
            return std::unique_ptr<RtcEngine>(engine);
        };
        collaborators.appId = "0123456789abcdef0123456789abcdef";
        return std::make_unique<AgoraController>(std::move(collaborators));
    });
    QPointer<AgoraController> controller = AgoraController::instance();
    QVERIFY(controller);
    QVERIFY(engine->isInitialized());
    {
        OlmoWebEngineWidget window("Orbi");
    }
    QVERIFY(!AgoraController::hasInstance());
    QVERIFY(controller.isNull()); // and the engine with it
    AgoraController::setFactory(nullptr);
}

QTEST_MAIN(TestOlmoWebEngineWidget)
#include "tst_olmowebenginewidget.moc"
