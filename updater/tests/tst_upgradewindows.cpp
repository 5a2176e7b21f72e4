#include "ui/checkupdatedialog.h"
#include "ui/updaterresources.h"
#include "ui/upgradedialog.h"
#include "ui/upgradedialognew.h"

#include "approle.h"
#include "signalwaits.h"

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

class TestRole : public AppRole
{
public:
    QString value;
    QString role() const override { return value; }
};

template<class T> T *child(QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

QImage imageOf(const QString &resource)
{
    return QPixmap(resource).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage shownPicture(QWidget &window)
{
    return child<QLabel>(window, "lbLoadingPic")
        ->pixmap(Qt::ReturnByValue)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// Steps that bring a window into a state: "button", "close", "upgrade ok",
// "upgrade failed", "cancel ok", "cancel failed".
template<class Window> void walk(Window &window, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step == "close")
            window.close();
        else if (step == "upgrade ok" || step == "upgrade failed")
            window.showUpgradeResult(step.endsWith("ok"));
        else if (step == "cancel ok" || step == "cancel failed")
            window.showCancelResult(step.endsWith("ok"));
    }
}

} // namespace

class TestUpgradeWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void mainButtonAndClose_data();
    void mainButtonAndClose();
    void progressNeverFalls();
    void resultPages_data();
    void resultPages();
    void incrementalFailureChangesOnlyTheText();
    void roleLooks_data();
    void roleLooks();
    void checkDialogLayouts_data();
    void checkDialogLayouts();
    void simpleDialog();
    void dialogsAreDragged();

private:
    void useLanguage(const QString &lang);

    TestRole m_role;
    std::unique_ptr<QTranslator> m_translator;
};

void TestUpgradeWindows::initTestCase()
{
    initUpdaterResources();
    installAppRole(&m_role);
}

void TestUpgradeWindows::cleanup()
{
    useLanguage(QString());
    m_role.value.clear();
}

void TestUpgradeWindows::useLanguage(const QString &lang)
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
    if (lang.isEmpty())
        return;
    m_translator = std::make_unique<QTranslator>();
    QVERIFY(m_translator->load(QStringLiteral(":/translations/tcupdate_%1.qm").arg(lang)));
    QCoreApplication::installTranslator(m_translator.get());
}

void TestUpgradeWindows::mainButtonAndClose_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("action"); // "button" or "close"
    QTest::addColumn<QString>("emitted"); // the one signal, or empty
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("stateAfter");
    using L = QStringList;
    QTest::newRow("updating: Cancel") << L() << "button"
                                      << "cancelUpgrade" << false << 2;
    QTest::newRow("updating: Cancel twice") << L {"button"} << "button"
                                            << "" << false << 2;
    QTest::newRow("updating: close") << L() << "close"
                                     << "dialogClosed" << false << 3;
    QTest::newRow("cancel requested: close") << L {"button"} << "close"
                                             << "dialogClosed" << false << 3;
    QTest::newRow("closing: close again") << L {"close"} << "close"
                                          << "" << false << 3;
    QTest::newRow("closing: Cancel") << L {"close"} << "button"
                                     << "" << false << 3;
    QTest::newRow("update failed: button") << L {"upgrade failed"} << "button"
                                           << "manualUpgrade" << false << 4;
    QTest::newRow("update failed: close") << L {"upgrade failed"} << "close"
                                          << "" << true << 4;
    QTest::newRow("update succeeded: button") << L {"upgrade ok"} << "button"
                                              << "openMaster" << false << 5;
    QTest::newRow("update succeeded: close") << L {"upgrade ok"} << "close"
                                             << "" << true << 5;
    QTest::newRow("cancel failed: button") << L {"cancel failed"} << "button"
                                           << "manualUpgrade" << false << 6;
    QTest::newRow("cancel succeeded: button") << L {"cancel ok"} << "button"
                                              << "openMaster" << false << 7;
    QTest::newRow("cancel succeeded: Close button") << L {"cancel ok"} << "ignore"
                                                    << "" << true << 7;
}

void TestUpgradeWindows::mainButtonAndClose()
{
    QFETCH(QStringList, before);
    QFETCH(QString, action);
    QFETCH(QString, emitted);
    QFETCH(bool, closed);
    QFETCH(int, stateAfter);
    useLanguage("en");
    ui::UpgradeDialogNew window;
    window.show();
    for (const QString &step : before) {
        if (step == "button")
            child<QPushButton>(window, "btnUpdate")->click();
    }
    walk(window, before);

    const char *signalNames[] = {"cancelUpgrade", "openMaster", "manualUpgrade", "dialogClosed", "notifyFailed"};
    QMap<QString, std::shared_ptr<QSignalSpy>> spies;
    for (const char *name : signalNames)
        spies[name] = std::make_shared<QSignalSpy>(&window, QByteArray("2" + QByteArray(name) + "()").constData());
    if (action == "button")
        child<QPushButton>(window, "btnUpdate")->click();
    else if (action == "ignore")
        child<QPushButton>(window, "btnIgnore")->click();
    else
        window.close();

    for (const char *name : signalNames)
        QCOMPARE(spies[name]->count(), QString::fromLatin1(name) == emitted ? 1 : 0);
    QCOMPARE(window.isVisible(), !closed);
    QCOMPARE(window.state(), stateAfter);
    if (stateAfter == 2 || stateAfter == 3)
        QCOMPARE(child<QLabel>(window, "lbLoadingText")->text(), QStringLiteral("Cancelling"));
}

void TestUpgradeWindows::progressNeverFalls()
{
    ui::UpgradeDialogNew window;
    auto *bar = child<QProgressBar>(window, "barPercent");
    auto *percent = child<QLabel>(window, "lbPercent");
    QCOMPARE(bar->value(), 7);
    QCOMPARE(percent->text(), QStringLiteral("0%"));
    window.setProgress(0);
    QCOMPARE(bar->value(), 7);
    window.setProgress(3);
    QCOMPARE(bar->value(), 3);
    QCOMPARE(percent->text(), QStringLiteral("3%"));
    window.setProgress(40);
    window.setProgress(35);
    QCOMPARE(bar->value(), 40);
    QCOMPARE(percent->text(), QStringLiteral("40%"));
    // Past the range: the figure moves, the bar cannot.
    window.setProgress(150);
    QCOMPARE(bar->value(), 40);
    window.setProgress(60);
    QCOMPARE(bar->value(), 40);
}

void TestUpgradeWindows::resultPages_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("mainButton");
    QTest::addColumn<QString>("closeButton"); // empty: hidden
    QTest::addColumn<QString>("picture");
    QTest::newRow("teacher en update ok") << "teacher"
                                          << "en"
                                          << "upgrade ok"
                                          << "Congratulations,succeed to update"
                                          << "Start Lumiroom"
                                          << "Close"
                                          << ":/images/glint_complete.png";
    QTest::newRow("student cn update ok") << "student"
                                          << "cn"
                                          << "upgrade ok"
                                          << "恭喜您，已更新成功"
                                          << "打开客户端"
                                          << "关闭"
                                          << ":/images/glint_complete_stu.png";
    QTest::newRow("teacher cn update failed") << "teacher"
                                              << "cn"
                                              << "upgrade failed"
                                              << "非常遗憾，更新失败"
                                              << "手动更新"
                                              << ""
                                              << ":/images/glint_error.png";
    QTest::newRow("student en cancel failed") << "student"
                                              << "en"
                                              << "cancel failed"
                                              << "Fail to cancel"
                                              << "Update manually"
                                              << ""
                                              << ":/images/glint_error.png";
    QTest::newRow("student en cancel ok") << "student"
                                          << "en"
                                          << "cancel ok"
                                          << "Succeed to cancel"
                                          << "Start Lumiroom"
                                          << "Close"
                                          << ":/images/glint_complete_stu.png";
    QTest::newRow("unknown role: teacher look") << "admin"
                                                << "cn"
                                                << "cancel ok"
                                                << "取消成功"
                                                << "打开客户端"
                                                << "关闭"
                                                << ":/images/glint_complete.png";
}

void TestUpgradeWindows::resultPages()
{
    QFETCH(QString, role);
    QFETCH(QString, lang);
    QFETCH(QString, result);
    QFETCH(QString, status);
    QFETCH(QString, mainButton);
    QFETCH(QString, closeButton);
    QFETCH(QString, picture);
    m_role.value = role;
    useLanguage(lang);
    ui::UpgradeDialogNew window;
    window.show();
    window.setProgress(64);
    walk(window, {result});

    const bool success = result.endsWith("ok");
    auto *bar = child<QProgressBar>(window, "barPercent");
    auto *percent = child<QLabel>(window, "lbPercent");
    QCOMPARE(child<QLabel>(window, "lbLoadingText")->text(), status);
    QCOMPARE(child<QPushButton>(window, "btnUpdate")->text(), mainButton);
    QVERIFY(child<QPushButton>(window, "btnUpdate")->isVisible());
    QCOMPARE(child<QPushButton>(window, "btnIgnore")->isVisible(), !closeButton.isEmpty());
    if (!closeButton.isEmpty())
        QCOMPARE(child<QPushButton>(window, "btnIgnore")->text(), closeButton);
    QCOMPARE(shownPicture(window), imageOf(picture));
    QCOMPARE(bar->value(), success ? 100 : 64);
    QCOMPARE(percent->text(), success ? QStringLiteral("100%") : QString());
    QCOMPARE(bar->styleSheet().contains("rgba(255,120,120,1)"), !success);
    QCOMPARE(percent->styleSheet().contains("rgba(255,120,120,1)"), !success);
    for (const char *hidden : {"btnInstall", "btnRetryUpdate", "btnRetryCheck", "btnLatest", "btnCheck"})
        QVERIFY2(!child<QPushButton>(window, hidden)->isVisible(), hidden);
}

void TestUpgradeWindows::incrementalFailureChangesOnlyTheText()
{
    useLanguage("cn");
    ui::UpgradeDialogNew window;
    window.show();
    window.showIncrementalFailed();
    QCOMPARE(child<QLabel>(window, "lbLoadingText")->text(), QStringLiteral("遇到了小问题，请不要关闭，耐心等待哦..."));
    QCOMPARE(window.state(), int(ui::Updating));
    QSignalSpy cancel(&window, &ui::UpgradeDialogNew::cancelUpgrade);
    child<QPushButton>(window, "btnUpdate")->click();
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(child<QLabel>(window, "lbLoadingText")->text(), QStringLiteral("正在取消"));
}

void TestUpgradeWindows::roleLooks_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("barColour");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("picture");
    QTest::newRow("teacher") << "teacher"
                             << "rgba(86,57,254,1)"
                             << "bk_update.png"
                             << ":/images/glint.png";
    QTest::newRow("student") << "student"
                             << "rgba(255,164,48,1)"
                             << "bk_update_stu.png"
                             << ":/images/glint_stu.png";
    QTest::newRow("any other role") << "Student"
                                    << "rgba(86,57,254,1)"
                                    << "bk_update.png"
                                    << ":/images/glint.png";
}

void TestUpgradeWindows::roleLooks()
{
    QFETCH(QString, role);
    QFETCH(QString, barColour);
    QFETCH(QString, background);
    QFETCH(QString, picture);
    m_role.value = role;
    ui::UpgradeDialogNew window;
    QVERIFY(child<QProgressBar>(window, "barPercent")->styleSheet().contains(barColour));
    // The title bar has a "widget" of its own: take the page's.
    auto *card = child<QWidget>(window, "page_update")->findChild<QWidget *>("widget", Qt::FindDirectChildrenOnly);
    QVERIFY(card->styleSheet().contains(":/images/" + background));
    QCOMPARE(shownPicture(window), imageOf(picture));
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(window.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    QCOMPARE(window.windowTitle(), QStringLiteral("Form"));
}

void TestUpgradeWindows::checkDialogLayouts_data()
{
    QTest::addColumn<bool>("needUpdate");
    QTest::addColumn<bool>("showCancel");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("accept");
    QTest::addColumn<int>("acceptWidth");
    QTest::newRow("no update") << false << false << QSize(310, 180) << "Congratulations,the version is\nthe latest"
                               << "OK" << 270;
    QTest::newRow("forced update") << true << false << QSize(310, 274) << "Has detected a newer version"
                                   << "Update Now" << 270;
    QTest::newRow("optional update") << true << true << QSize(310, 274) << "Has detected a newer version"
                                     << "Update Now" << 130;
}

void TestUpgradeWindows::checkDialogLayouts()
{
    QFETCH(bool, needUpdate);
    QFETCH(bool, showCancel);
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(QString, accept);
    QFETCH(int, acceptWidth);
    useLanguage("en");
    ui::CheckUpdateDialog dialog(needUpdate, showCancel);
    dialog.show();
    QCOMPARE(dialog.size(), size);
    QCOMPARE(dialog.findChild<QLabel *>()->text(), title);
    const QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), showCancel ? 2 : 1);
    QCOMPARE(buttons.first()->text(), accept);
    QCOMPARE(buttons.first()->width(), acceptWidth);
    QCOMPARE(dialog.findChild<QTextEdit *>() != nullptr, needUpdate);
    if (showCancel) {
        // Both 130 wide, 5 apart.
        QCOMPARE(buttons.last()->width(), 130);
        QCOMPARE(buttons.last()->x() - (buttons.first()->x() + buttons.first()->width()), 5);
    }

    dialog.setContent(QStringLiteral("新功能：更快的白板"));
    QCOMPARE(dialog.content(), QStringLiteral("新功能：更快的白板"));
    if (needUpdate)
        QCOMPARE(dialog.findChild<QTextEdit *>()->toPlainText(), QStringLiteral("新功能：更快的白板"));

    QSignalSpy accepted(&dialog, &ui::CheckUpdateDialog::acceptButtonClicked);
    QSignalSpy rejected(&dialog, &ui::CheckUpdateDialog::rejectButtonClicked);
    QTest::mousePress(buttons.first(), Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    if (showCancel) {
        QTest::mousePress(buttons.last(), Qt::LeftButton);
        QCOMPARE(rejected.count(), 1);
    }
}

void TestUpgradeWindows::simpleDialog()
{
    useLanguage("en");
    ui::UpgradeDialog dialog;
    dialog.show();
    QCOMPARE(dialog.size(), QSize(310, 200));
    auto *bar = dialog.findChild<QProgressBar *>();
    auto *button = dialog.findChild<QPushButton *>();
    dialog.setProgress(30);
    dialog.setProgress(20);
    QCOMPARE(bar->value(), 30);

    QSignalSpy cancel(&dialog, &ui::UpgradeDialog::cancelUpgrade);
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(dialog.findChild<QLabel *>()->text(), QStringLiteral("Cancelling"));
    // Escape does not close it, and a close request while cancelling is refused.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QSignalSpy closed(&dialog, &ui::UpgradeDialog::dialogClosed);
    QVERIFY(!dialog.close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(dialog.isVisible());

    dialog.showCancelResult(false);
    QCOMPARE(button->text(), QStringLiteral("Reinstall"));
    QVERIFY(!bar->isVisible());
    QVERIFY(button->styleSheet().contains("#56c8b4"));
    QCOMPARE(dialog.size(), QSize(310, 180));
    QSignalSpy manual(&dialog, &ui::UpgradeDialog::manualUpgrade);
    QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(manual.count(), 1);
    QVERIFY(dialog.close());
}

void TestUpgradeWindows::dialogsAreDragged()
{
    ui::CheckUpdateDialog dialog(false, false);
    dialog.move(100, 100);
    dialog.show();
    const QPoint start = dialog.frameGeometry().topLeft() + QPoint(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(start + QPoint(40, 25)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(100, 100) + QPoint(40, 25));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(start), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&dialog, &release);
    QApplication::sendEvent(&dialog, &move);
    QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(140, 125));
}

QTEST_MAIN(TestUpgradeWindows)
#include "tst_upgradewindows.moc"
