// Renders the whiteboard's popups into PNG files in the build folder so that
// a person can look at them.
#include "mainwindowtoolbarwidget.h"
#include "popupcolor.h"
#include "popupgraph.h"
#include "popupimagewidget.h"
#include "popuppenwidthhighlighter.h"
#include "popupqrcode.h"
#include "popuptext.h"
#include "popupwarningwidget.h"
#include "popupwidget.h"
#include "session/sessioninfo.h"
#include "testdatahome.h"
#include "util/screenscale.h"
#include "widgettestbench.h"

#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QtTest>

// Each test sets up widgets in a plain window and passes them to save. The pictures are checked
// for being written, not compared with a reference, so a change in looks does not fail a test.
class TestWhiteboardScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void notices_data();
    void notices();
    void toolbarPopups();
    void toolbars_data();
    void toolbars();
    void networkPopup();
    void textTips();

private:
    void save(QWidget &widget, const QString &name);
    // Set in initTestCase, before the first picture is saved.
    QDir m_dir;
};

void TestWhiteboardScreenshots::initTestCase()
{
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    // Sizes as designed: a 1440-pixel screen at 111 DPI scales by 1.
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
    // SCREENSHOT_DIR has to be a string literal defined by the build, since QStringLiteral takes
    // nothing else.
    m_dir = QDir(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(m_dir.mkpath("."));
}

void TestWhiteboardScreenshots::cleanupTestCase()
{
    // The metrics are not tied to this object, so the defaults are put back by hand.
    setScreenMetrics(ScreenMetrics());
}

// A failed check returns from save alone: the test is marked as failed, but its remaining lines
// still run.
void TestWhiteboardScreenshots::save(QWidget &widget, const QString &name)
{
    // Grabbing renders the widget and its children into a pixmap, so other windows on the screen
    // do not get into the picture.
    const QImage image = widget.grab().toImage();
    QVERIFY(!image.isNull());
    const QString path = m_dir.filePath(name);
    // The file format follows from the name's suffix.
    QVERIFY(image.save(path));
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestWhiteboardScreenshots::notices_data()
{
    // Both kinds of notice in both colour styles, four pictures in all.
    QTest::addColumn<bool>("image");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("file");
    QTest::newRow("warning, orange") << false << 0 << "popup_warning_orange.png";
    QTest::newRow("warning, blue") << false << 1 << "popup_warning_blue.png";
    QTest::newRow("image, orange") << true << 0 << "popup_image_orange.png";
    QTest::newRow("image, blue") << true << 1 << "popup_image_blue.png";
}

void TestWhiteboardScreenshots::notices()
{
    QFETCH(bool, image);
    QFETCH(int, style);
    QFETCH(QString, file);
    QWidget window;
    window.resize(800, 560);
    paintBackground(window, QColor(226, 232, 240));
    QWidget *popup = nullptr;
    if (image) {
        // Owned by the window, as is the warning below, so neither is deleted here.
        auto *notice = new PopupImageWidget("提示", "老师已经结束了本节课，<br>感谢你的认真听讲！", "确定", &window);
        notice->setColorStyle(style);
        notice->setImage(":/images/color/color3.png", QSize(70, 70));
        notice->startCountdown(10);
        popup = notice;
    } else {
        auto *warning = new PopupWarningWidget("提示", "正在上传课程视频，退出后将暂停上传，确定退出吗？", "确定",
                                               "取消", &window);
        warning->setColorStyle(style);
        popup = warning;
    }
    window.show();
    popup->show();
    QWidget *content = popup->findChild<QWidget *>("wgtContent");
    // The shadow is put on some time after showing; without this wait the picture could be taken
    // before it is there.
    QTRY_VERIFY(qobject_cast<QGraphicsDropShadowEffect *>(content->graphicsEffect()));
    save(window, file);
}

void TestWhiteboardScreenshots::toolbarPopups()
{
    // The room is set before the QR popup is built, so that an id is there whenever the popup
    // reads it.
    auto *session = new SessionData;
    session->roomId = "room42";
    SessionInfo::instance()->setRoomData(session);

    QWidget window;
    window.resize(420, 260);
    paintBackground(window, QColor(236, 240, 244));
    // Children of the window, but on the stack: being declared after it, they are destroyed first
    // and leave its child list. In the opposite order the window would delete them itself.
    PopupGraph graph(&window);
    PopupColor colour(&window);
    PopupQRCode qr(&window);
    // The casts give the three pointers one common type, which the braced list needs.
    for (PopupInterface *popup : {static_cast<PopupInterface *>(&graph), static_cast<PopupInterface *>(&colour),
                                  static_cast<PopupInterface *>(&qr)}) {
        popup->setBoxColor(QColor(74, 75, 83));
        popup->setBackgroundColor(QColor(50, 51, 56));
    }
    graph.move(10, 10);
    colour.move(10, 130);
    qr.move(130, 10);
    window.show();
    graph.show();
    colour.show();
    qr.show();
    // An empty code would still save as a picture, so its content is checked separately.
    QVERIFY(!qr.svg().isEmpty());
    save(window, "popup_pickers_and_qr.png");
    // Grabbing one popup leaves out the window and the other popups.
    save(graph, "popup_graph.png");
    save(colour, "popup_color.png");
    save(qr, "popup_qrcode.png");
}

void TestWhiteboardScreenshots::toolbars_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("popupButton");
    QTest::addColumn<QString>("file");
    QTest::newRow("student, colours") << "student" << int(ToolBarPallete) << "toolbar_student.png";
    QTest::newRow("teacher, shapes") << "teacher" << int(ToolBarGraph) << "toolbar_teacher.png";
    QTest::newRow("mini board, pen") << "mini" << int(ToolBarPen) << "toolbar_mini.png";
}

void TestWhiteboardScreenshots::toolbars()
{
    QFETCH(QString, kind);
    QFETCH(int, popupButton);
    QFETCH(QString, file);
    QWidget window;
    window.resize(420, 700);
    paintBackground(window, QColor(236, 240, 244));
    MainWindowToolBarWidget *bar = nullptr;
    if (kind == "mini") {
        // The mini toolbar is drawn on a dark board of its own instead of directly on the window.
        auto *board = new QWidget(&window);
        board->setGeometry(20, 20, 390, 670);
        paintBackground(*board, QColor(40, 44, 52));
        bar = new MainWindowToolBarWidget(board);
        bar->initMiniButtons();
        // The right edge is at 310 + 64 = 374 of the board's 390, which leaves the same 16 pixels
        // as 340 + 64 = 404 of 420 below.
        bar->setGeometry(310, 10, 64, 642);
    } else {
        bar = new MainWindowToolBarWidget(&window);
        bar->initButtons(kind == "teacher");
        bar->setGeometry(340, 20, 64, 642);
    }
    bar->selectPenTool();
    bar->applyPenColor();
    window.show();
    auto *pen = qobject_cast<PopupPenWidthHighlighter *>(bar->popupFor(ToolBarPen));
    QTRY_VERIFY(!pen->isHighlighter()); // its deferred set-up has run
    // Hovering the button opens its popup beside the bar.
    for (ToolBarButtonWidget *b : bar->findChildren<ToolBarButtonWidget *>()) {
        if (b->type() != popupButton)
            continue;
        // The event goes to the bar, not to the button, so the button's centre is taken through
        // global coordinates into the bar's own.
        const QPoint local = bar->mapFromGlobal(b->mapToGlobal(b->rect().center()));
        QHoverEvent move(QEvent::HoverMove, local, local);
        // Delivered before the call returns, which is why the popup can be checked without
        // waiting.
        QApplication::sendEvent(bar, &move);
    }
    // Fails as well when the bar has no button of this type, since no hover was sent then.
    QVERIFY(bar->popupFor(ToolBarButtonType(popupButton))->isVisible());
    save(window, file);
}

void TestWhiteboardScreenshots::networkPopup()
{
    QWidget window;
    window.resize(240, 250);
    paintBackground(window, QColor(40, 44, 52));
    PopupWidget popup(&window);
    // Never shown by name: as a child added before the window is shown, it appears with it.
    popup.move(25, 20);
    window.show();
    // The state before any figures are set, to be looked at beside the second picture.
    save(window, "popup_network_none.png");
    popup.setNetworkAvailable(true);
    popup.setNetworkState(2400, 800, 5, 70);
    QTest::qWait(20); // the new texts laid out
    save(window, "popup_network_figures.png");
}

void TestWhiteboardScreenshots::textTips()
{
    QWidget window;
    window.resize(460, 90);
    paintBackground(window, QColor(236, 240, 244));
    // The order matches the direction numbers: 0 is the top, 1 the left, 2 the right and 3 the
    // bottom.
    const char *const names[] = {"上边", "左边", "右边", "下边"};
    for (int direction = 0; direction < 4; ++direction) {
        auto *tip = new PopupText(QString::fromUtf8(names[direction]), &window);
        tip->setArrowDirection(direction);
        // The tips stand 110 pixels apart, at x = 10, 120, 230 and 340, and so fit the width of
        // 460.
        tip->move(10 + direction * 110, 15);
    }
    window.show();
    save(window, "popup_text_arrows.png");
}

QTEST_MAIN(TestWhiteboardScreenshots)
#include "tst_whiteboardscreenshots.moc"
