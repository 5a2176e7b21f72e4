#include "olmowebengineheaderwidget.h"
#include "webengineretrywidget.h"
#include "widgettestbench.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(QMargins)

namespace {
enum Look { Hidden, Animated, Failure };
} // namespace

class TestWebShellParts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void indicatorLooks_data();
    void indicatorLooks();
    void animationMadeOnce();
    void margins_data();
    void margins();
    void lockedButtons();
    void pressOnIndicator_data();
    void pressOnIndicator();
    void retryPage();
    void screenshots();

private:
    QLabel *indicator() const { return m_header->findChild<QLabel *>(QStringLiteral("lblCommit")); }
    QPushButton *button(const char *name) const { return m_header->findChild<QPushButton *>(QLatin1String(name)); }

    WidgetTestBench m_bench;
    std::unique_ptr<QWidget> m_window;
    OlmoWebEngineHeaderWidget *m_header = nullptr;
};

void TestWebShellParts::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(682, 382);
    m_header = new OlmoWebEngineHeaderWidget(m_window.get());
    m_header->setGeometry(0, 0, 682, 30);
    m_window->show();
}

void TestWebShellParts::cleanup()
{
    m_window.reset();
}

void TestWebShellParts::indicatorLooks_data()
{
    QTest::addColumn<QString>("steps"); // v: visible, s: start, e: end and hide, f: end with failure, l: login state
    QTest::addColumn<int>("look");

    QTest::newRow("at start") << "" << int(Hidden);
    QTest::newRow("uploading") << "vs" << int(Animated);
    QTest::newRow("upload done") << "vse" << int(Hidden);
    QTest::newRow("upload failed") << "vsf" << int(Failure);
    QTest::newRow("failure before any animation") << "f" << int(Failure);
    QTest::newRow("failure then uploading again") << "vsfs" << int(Animated);
    QTest::newRow("login state hides it") << "vsl" << int(Hidden);
}

void TestWebShellParts::indicatorLooks()
{
    QFETCH(QString, steps);
    QFETCH(int, look);

    for (const QChar step : steps) {
        switch (step.toLatin1()) {
        case 'v':
            m_header->setCommitVisible(true);
            break;
        case 's':
            m_header->startCommitAnimation();
            break;
        case 'e':
            m_header->endCommitAnimation(true);
            break;
        case 'f':
            m_header->endCommitAnimation(false);
            break;
        case 'l':
            m_header->setLoginState(false);
            break;
        }
    }
    QLabel *label = indicator();
    QCOMPARE(label->isVisible(), look != Hidden);
    if (look == Animated) {
        QVERIFY(label->movie());
        QCOMPARE(label->movie()->state(), QMovie::Running);
    }
    if (look == Failure) {
        QVERIFY(!label->movie());
        QCOMPARE(label->pixmap(Qt::ReturnByValue).toImage(),
                 QPixmap(QStringLiteral(":/images/commiteFail.png")).toImage());
    }
}

void TestWebShellParts::animationMadeOnce()
{
    m_header->startCommitAnimation();
    QMovie *first = indicator()->movie();
    QCOMPARE(first->scaledSize(), QSize(24, 24));
    m_header->endCommitAnimation(false);
    indicator()->setFixedSize(40, 40);
    m_header->startCommitAnimation();
    QCOMPARE(indicator()->movie(), first);
    QCOMPARE(first->scaledSize(), QSize(24, 24));
}

void TestWebShellParts::margins_data()
{
    QTest::addColumn<bool>("login");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<bool>("minimise");
    QTest::newRow("login page") << true << QMargins(12, 3, 3, 3) << false;
    QTest::newRow("course list") << false << QMargins(12, 3, 20, 3) << true;
}

void TestWebShellParts::margins()
{
    QFETCH(bool, login);
    QFETCH(QMargins, margins);
    QFETCH(bool, minimise);
    m_header->setLoginState(login);
    m_header->setLoginMargins(login);
    QCOMPARE(m_header->findChild<QHBoxLayout *>(QStringLiteral("mainLayout"))->contentsMargins(), margins);
    QCOMPARE(button("btnMin")->isVisible(), minimise);
    QVERIFY(button("btnClose")->isVisible());
}

void TestWebShellParts::lockedButtons()
{
    QSignalSpy minimised(m_header, &OlmoWebEngineHeaderWidget::sigMinClicked);
    QSignalSpy closed(m_header, &OlmoWebEngineHeaderWidget::sigCloseClicked);
    m_header->setButtonsLocked(true);
    QTest::mouseClick(button("btnMin"), Qt::LeftButton);
    QTest::mouseClick(button("btnClose"), Qt::LeftButton);
    QCOMPARE(minimised.count() + closed.count(), 0);
    m_header->setButtonsLocked(false);
    QTest::mouseClick(button("btnMin"), Qt::LeftButton);
    QTest::mouseClick(button("btnClose"), Qt::LeftButton);
    QCOMPARE(minimised.count(), 1);
    QCOMPARE(closed.count(), 1);
}

void TestWebShellParts::pressOnIndicator_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown") << true;
    QTest::newRow("hidden") << false;
}

void TestWebShellParts::pressOnIndicator()
{
    QFETCH(bool, shown);
    m_header->setCommitVisible(shown);
    EventCounter header(QEvent::MouseButtonPress);
    m_header->installEventFilter(&header);
    QSignalSpy entered(m_header, &OlmoWebEngineHeaderWidget::sigEnterCommit);
    // A press where the indicator is: on the label when shown, else on the bar.
    QLabel *label = indicator();
    QWidget *target = shown ? static_cast<QWidget *>(label) : m_header;
    const QPoint at = shown ? label->rect().center() : label->geometry().center();
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(entered.count(), shown ? 1 : 0);
    // The label does not take the press: the window's drag handling sees it too.
    QCOMPARE(header.count, 1);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at);
}

void TestWebShellParts::retryPage()
{
    auto *retry = new WebEngineRetryWidget(m_window.get());
    retry->resize(1140, 700);
    retry->show();
    QSignalSpy again(retry, &WebEngineRetryWidget::signalRetryLoad);
    auto *logo = retry->findChild<QLabel *>(QStringLiteral("labelLogo"));
    QCOMPARE(logo->geometry(), QRect((1140 - 308) / 2, (700 - 224) / 2, 308, 224));
    auto *text = retry->findChild<QLabel *>(QStringLiteral("labelText"));
    QCOMPARE(text->geometry().topLeft(), QPoint(0, logo->geometry().bottom() + 1 + 15));
    QCOMPARE(text->width(), 1140);
    QVERIFY(text->text().contains(QStringLiteral("<a href=\"retry\">")));
    // The page is opaque white over what lies under it.
    QCOMPARE(retry->grab().toImage().pixelColor(5, 5), QColor(Qt::white));

    emit text->linkActivated(QStringLiteral("anything"));
    QCOMPARE(again.count(), 1);
    QVERIFY(!retry->isVisible());
    QVERIFY(m_window->findChild<WebEngineRetryWidget *>()); // kept
}

void TestWebShellParts::screenshots()
{
    m_header->setLoginMargins(false);
    m_header->setLoginState(false);
    m_header->endCommitAnimation(false);
    auto *retry = new WebEngineRetryWidget(m_window.get());
    retry->resize(m_window->size());
    retry->show();
    m_header->raise();
    QVERIFY(saveScreenshot(*m_window, QStringLiteral(SCREENSHOT_DIR "/webshell_retry.png")));
}

QTEST_MAIN(TestWebShellParts)
#include "tst_webshellparts.moc"
