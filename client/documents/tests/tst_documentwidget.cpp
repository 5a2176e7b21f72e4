/*
 * Tests the whole document view with its model, board and signalling, for a teacher's side, a
 * student's side or both linked by the same peers. A local server delivers conversion states and
 * page pictures; each page is a plain colour, so one pixel from the middle of the board tells
 * which page is shown. Tests serve a document before opening it, and read the synchroniser's
 * pagesSet before an action so that waitForNewPage can tell when the next page is placed. What one
 * side sends is read at the other with receivedFrom, often called once beforehand to drop earlier
 * commands. Each test starts with emptied folders and the same settings.
 */
#include "boardcompare.h"
#include "docpagewidget.h"
#include "documenttestkit.h"
#include "httpdownloadfactory.h"
#include "olmodocumentoperate.h"
#include "olmodocumentstatuswidget.h"
#include "pagefitting.h"
#include "pageretrywidget.h"
#include "popupwarningwidget.h"
#include "presentertestkit.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "testimages.h"
#include "util/commonutils.h"
#include "util/screenscale.h"
#include "widgets/popupinforwidget.h"

#include <QBuffer>
#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QHash>
#include <QJsonArray>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <cmath>
#include <limits>

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

namespace {

const QString kTeacher = QStringLiteral("teacher01@orbi.example");
const QString kStudent = QStringLiteral("student01@orbi.example");
const QString kStatusPath = QStringLiteral("/doc/getSingleClassFiles");
// Page i gets colour i % 3. Any two of them differ by 80 or more in some channel, far beyond the
// 30 that near() lets pass.
const QList<QColor> kPageColours {QColor(200, 40, 40), QColor(40, 160, 60), QColor(40, 80, 200)};

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pngOf(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return pngOf(image);
}

// A page in its colour, with a title band and lines near the edges; the
// middle keeps the colour. Most tests serve the same few pages: each is drawn
// and encoded once.
QByteArray pagePng(const QSize &size, const QColor &colour, int number)
{
    // Kept for the whole run under size, colour and number, such as "1000x1414 #c82828 1".
    // Anything else that comes to affect the drawing has to go into the key, or an old picture is
    // served.
    static QHash<QString, QByteArray> encoded;
    const QString key
        = QStringLiteral("%1x%2 %3 %4").arg(size.width()).arg(size.height()).arg(colour.name()).arg(number);
    const auto found = encoded.constFind(key);
    if (found != encoded.constEnd())
        return found.value();
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    // For a page 1414 high the band is 141 high and its text 70. The four lines below lie 70 to
    // 282 above the bottom edge, so the page colour is untouched from the band down to about 1129.
    const int band = size.height() / 10;
    painter.fillRect(QRect(0, 0, size.width(), band), QColor(250, 250, 250));
    QFont font;
    font.setPixelSize(band / 2);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(QRect(0, 0, size.width(), band), Qt::AlignCenter, QStringLiteral("Page %1").arg(number));
    painter.setPen(QPen(QColor(250, 250, 250), 6));
    for (int i = 1; i <= 4; ++i) {
        const int y = size.height() - i * band / 2;
        painter.drawLine(size.width() / 10, y, size.width() * 9 / 10, y);
    }
    // Painting ends before the picture is encoded and kept.
    painter.end();
    return encoded.insert(key, pngOf(image)).value();
}

QScrollArea *scrollAreaOf(DocumentWidget *view)
{
    return view->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
}

QScrollBar *scrollBarOf(DocumentWidget *view)
{
    return scrollAreaOf(view)->verticalScrollBar();
}

// The texts the view's status popup shows.
QStringList statusTexts(DocumentWidget *view)
{
    // Hidden labels count as well, since visibility is not looked at; no popup gives an empty
    // list.
    QStringList texts;
    if (auto *popup = view->findChild<PopupInforWidget *>())
        for (QLabel *label : popup->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label->text();
    return texts;
}

// The size of the picture under the board.
QSize backgroundSize(DocumentWidget *view)
{
    return view->drawPanel()->getNormalizeCoordinate().size().toSize();
}

// Where the board's strokes lie, as parts of the page area's width and height.
QRectF strokesOnPage(DrawPanel *panel)
{
    // The null rectangle takes over the first item's bounds and grows with the others. Dividing by
    // the panel's size makes the result comparable between two window sizes: a stroke that scales
    // with the page keeps its numbers.
    QRectF strokes;
    for (QGraphicsItem *item : panel->scene()->items())
        strokes |= panel->mapFromScene(item->sceneBoundingRect()).boundingRect();
    return QRectF(strokes.x() / panel->width(), strokes.y() / panel->height(), strokes.width() / panel->width(),
                  strokes.height() / panel->height());
}

// The colour in the middle of the board's visible part.
QColor boardColour(DocumentWidget *view)
{
    // Grabs the scroll area, not the panel, which may be much taller. For an A4 page 1399 high in
    // a frame 707 high, the pixel is near y 353 of the page, well below the title band of about
    // 140.
    QScrollArea *area = scrollAreaOf(view);
    const QImage shot = area->grab().toImage();
    return shot.pixelColor(shot.width() / 2, area->height() / 2);
}

bool near(const QColor &a, const QColor &b)
{
    // Each channel may be off by up to 29. The blank board's 39, 41, 48 still differs from the
    // green page by 119 in green, so a closed document is not taken for a page.
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30
        && std::abs(a.blue() - b.blue()) < 30;
}

// Gives an empty text on success and the reason otherwise, so that QCOMPARE with an empty QString
// prints which picture failed.
QString saveShot(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(ORBI_SCREENSHOT_DIR);
    const QImage shot = widget->grab().toImage();
    if (!imageHasContent(shot) || !QDir().mkpath(folder) || !shot.save(folder + "/" + name))
        return QStringLiteral("cannot save ") + name;
    return QString();
}

// Counts the times a widget takes another size.
class SizeChanges : public QObject
{
public:
    explicit SizeChanges(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            const auto *resize = static_cast<QResizeEvent *>(event);
            // A resize event can carry the size the widget already had; adding the comparison's
            // result counts real changes only.
            count += resize->size() != resize->oldSize();
        }
        // The base class answers false, which lets the event go on to the widget. The counter
        // watches and blocks nothing.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestDocumentWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void frameLayout_data();
    void frameLayout();
    void a4Pages_data();
    void a4Pages();
    void wholePageLayoutFitsTheView();
    void pageShownAgainKeepsTheBoard();
    void pageTurnLeavesTheBoardsViewportItsSize_data();
    void pageTurnLeavesTheBoardsViewportItsSize();
    void resizeRefitsThePage_data();
    void resizeRefitsThePage();
    void returnAfterAResizeKeepsTheBoard_data();
    void returnAfterAResizeKeepsTheBoard();
    void conversionProgress_data();
    void conversionProgress();
    void refusedPageTurns_data();
    void refusedPageTurns();
    void scaleSetting_data();
    void scaleSetting();
    void pageUrls_data();
    void pageUrls();
    void pageUrlForms_data();
    void pageUrlForms();
    void sharedPictures();
    void failures_data();
    void failures();
    void unopenableDocumentClosesRestorably();
    void recordingRoomLoadsLocally();
    void laserPosition();
    void tabletHint();
    void clearTheBoard();
    void lockAndUnlock();
    void viewRender_data();
    void viewRender();
    void closeCommandByRole_data();
    void closeCommandByRole();
    void stateAnswerWhileClosedRestorably();
    void studentScrollSendsNothing();
    void receivedScrollRatios_data();
    void receivedScrollRatios();
    void fittingPageAnswersRatioZero();
    void tools();
    void recoverTip();
    void lessonInStep();
    void libraryOpenDuringTheTeachersWait();
    void screenshots();

private:
    // Fills the given member and returns a reference to what it owns, valid until that member is
    // reset or filled again.
    PresenterSide &openSide(std::unique_ptr<PresenterSide> &side, const QString &userId, int role,
                            const QSize &size = QSize(1000, 800), bool show = true);
    // Serves the document converted, each page a plain colour of the given size.
    void serveDocument(const QString &fileId, int pages, const QSize &pageSize);
    // Opens the served document on the side's model and waits for its page.
    bool showDocument(PresenterSide &side, const QString &fileId, int page = 0);
    // Waits until the side's view has put a new page or picture on the board.
    bool waitForNewPage(PresenterSide &side, int pagesBefore);
    // Waits until the student shows the first page of the teacher's document
    // and the teacher has answered the scroll ratio the student asks for then,
    // so that the answer is not taken for a later command.
    bool waitForStudentPage(PresenterSide &teacher, PresenterSide &student);
    QString localImage(const QString &name, const QSize &size);

    std::unique_ptr<DocumentTestHome> m_home;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<SignallingPeers> m_peers;
    HttpDownloadFactory m_factory;
    std::unique_ptr<PresenterSide> m_teacher;
    std::unique_ptr<PresenterSide> m_student;
};

void TestDocumentWidget::initTestCase()
{
    // Qt has to know the type by name before signal spies and queued connections can carry a
    // ConvertStatus.
    qRegisterMetaType<ConvertStatus>();
    // Sizes as designed: a 1440-pixel screen at 111 DPI scales by 1.
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
    m_home = std::make_unique<DocumentTestHome>();
    QVERIFY(m_home->isValid());
}

// The settings are written anew for each test because the view changes them: it finds isscaled 0
// and stores 2 (see scaleSetting). viewRender 3 keeps the panel's own viewport, which the
// offscreen platform can show, unlike an OpenGL one.
void TestDocumentWidget::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_home->useServer(*m_server);
    QVERIFY(QDir(appDataDir() + "/document").removeRecursively());
    QVERIFY(QDir(appDataDir() + "/User").removeRecursively());
    writeSetting(userSettingsFile(), "RenderInfo", "viewRender", 3);
    writeSetting(userSettingsFile(), "DocmentConfig", "isscaled", 0);
    m_peers = std::make_unique<SignallingPeers>();
}

// The two sides go first, as they are opened on the peers and their models fetch from the server.
// Both of these must still exist while a side is taken down.
void TestDocumentWidget::cleanup()
{
    m_teacher.reset();
    m_student.reset();
    m_peers.reset();
    m_server.reset();
}

PresenterSide &TestDocumentWidget::openSide(std::unique_ptr<PresenterSide> &side, const QString &userId, int role,
                                            const QSize &size, bool show)
{
    side = std::make_unique<PresenterSide>();
    // A failed opening is only a warning here: QVERIFY returns without a value and so cannot be
    // used in a function that returns a reference.
    const bool opened = side->open(*m_peers, &m_factory, userId, role, size, show);
    if (!opened)
        qWarning("the side did not open");
    return *side;
}

// The conversion state has one path for all documents, so a second call replaces the first
// document's state. Page pictures have the file id in their path and stay served. State 3 is the
// converted one; the folder teacher01 is the owner's name before the at-sign.
void TestDocumentWidget::serveDocument(const QString &fileId, int pages, const QSize &pageSize)
{
    m_server->setReply(kStatusPath, serviceAnswer(documentStatus(fileId, 3, pages)));
    for (int i = 0; i < pages; ++i)
        m_server->setReply(
            QStringLiteral("/doc/docImages/teacher01/%1/%2.jpg").arg(fileId).arg(i + 1),
            HttpReply::withBody("image/png", pagePng(pageSize, kPageColours.at(i % kPageColours.size()), i + 1)));
}

// The count has to be read before the action that causes the new page; read afterwards, it may
// already include that page, and the wait runs out.
bool TestDocumentWidget::waitForNewPage(PresenterSide &side, int pagesBefore)
{
    return QTest::qWaitFor([&] { return side.parts.sync->pagesSet > pagesBefore; }, 10000);
}

bool TestDocumentWidget::waitForStudentPage(PresenterSide &teacher, PresenterSide &student)
{
    if (!QTest::qWaitFor([&] { return near(boardColour(student.view), kPageColours.at(0)); }, 10000))
        return false;
    // The return value is dropped on purpose: the call is made to take the commands received so
    // far out of the list.
    teacher.receivedFrom(student);
    return true;
}

// The spy stands before the document is opened. An empty path is no page, as the loader also sends
// one when it is given nothing to show, so the wait goes on until the last signal names a file.
// False means that the model refused the document or no page came within ten seconds.
bool TestDocumentWidget::showDocument(PresenterSide &side, const QString &fileId, int page)
{
    auto *loader = side.view->findChild<DocPageWidget *>();
    QSignalSpy shown(loader, &DocPageWidget::sigImagePage);
    if (!side.model->setActiveDocument(fileId, kTeacher, page))
        return false;
    return QTest::qWaitFor([&] { return !shown.isEmpty() && !shown.last().first().toString().isEmpty(); }, 10000);
}

// An empty result means that the picture could not be saved.
QString TestDocumentWidget::localImage(const QString &name, const QSize &size)
{
    const QString path = m_home->root() + "/" + name;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image.save(path) ? path : QString();
}

// The frame has the proportions of a landscape A4 sheet. In the wide view, 700 high gives 700 *
// 297 / 210 = 990; 8 more for the scroll bar makes 998, and (1200 - 998) / 2 puts it at x 101.
void TestDocumentWidget::frameLayout_data()
{
    QTest::addColumn<QSize>("viewSize");
    QTest::addColumn<QRect>("frame");
    // 700 / 1200 is below 210 / 297: the height limits, the scroll bar widens the frame.
    QTest::newRow("wide view") << QSize(1200, 700) << QRect(101, 0, 998, 700);
    // Here the width limits: 1000 * 210 / 297 = 707. The frame takes the full width and stays at
    // the top of the view, with the 93 left over below it.
    QTest::newRow("tall view") << QSize(1000, 800) << QRect(0, 0, 1000, 707);
}

void TestDocumentWidget::frameLayout()
{
    QFETCH(QSize, viewSize);
    QFETCH(QRect, frame);
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole, viewSize);
    QCOMPARE(scrollAreaOf(side.view)->geometry(), frame);
    // The mapping rectangle is relative to the frame, hence 0, 0 even where the frame itself
    // starts at x 101.
    QCOMPARE(side.view->mappingRect(), QRect(QPoint(0, 0), frame.size()));
    // The blank board fills the frame.
    QCOMPARE(backgroundSize(side.view), frame.size());
}

// A4 has the ratio 297 / 210 = 1.4143. A height of 1417 is off by 0.0027 and passes, 1411 is off
// by 0.0033 and does not, so the rows hold the tolerance near 0.003 from both sides.
void TestDocumentWidget::a4Pages_data()
{
    QTest::addColumn<QSize>("pageSize");
    QTest::addColumn<bool>("a4");
    QTest::newRow("1000x1414 is A4") << QSize(1000, 1414) << true;
    QTest::newRow("1000x1420 is not") << QSize(1000, 1420) << false;
    QTest::newRow("1000x1417 is") << QSize(1000, 1417) << true;
    QTest::newRow("1000x1411 is not") << QSize(1000, 1411) << false;
    QTest::newRow("landscape is not") << QSize(1414, 1000) << false;
}

// The served document is A4 in each row, so that the view can first be turned upright. The picture
// under test is then handed to the view directly, as if the loader had delivered it.
void TestDocumentWidget::a4Pages()
{
    QFETCH(QSize, pageSize);
    QFETCH(bool, a4);
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(side, "D1"));
    auto *operate = side.view->findChild<OlmoDocumentOperate *>();
    QVERIFY(operate->isVisible());
    QVERIFY(operate->isRotateEnabled());
    QTest::mouseClick(operate->findChild<QPushButton *>("Rotate_Btn"), Qt::LeftButton);
    QVERIFY(side.view->isVertical());

    side.view->onGetImagePage(localImage("page.png", pageSize), true);
    QCOMPARE(operate->isRotateEnabled(), a4);
    // A page that is not A4 cannot stay upright.
    QCOMPARE(side.view->isVertical(), a4);
}

void TestDocumentWidget::wholePageLayoutFitsTheView()
{
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(side, "D1"));
    // The page gets the frame's width of 1000 less 10, and its height follows: 990 * 1.414 =
    // 1399.8, cut to 1399. That is about twice the frame's height, so the page scrolls.
    QCOMPARE(backgroundSize(side.view), QSize(990, 1399));
    QSignalSpy vertical(side.view, &DocumentWidget::sigVerticalChanged);
    QTest::mouseClick(side.view->findChild<OlmoDocumentOperate *>()->findChild<QPushButton *>("Rotate_Btn"),
                      Qt::LeftButton);
    // The new frame is 800 high and 800 * 210 / 297 = 565 wide, set in the middle at (1000 - 565)
    // / 2 = 217.
    QVERIFY(!vertical.isEmpty());
    QVERIFY(vertical.last().first().toBool());
    // Upright, the frame is a portrait A4 box of the view's height.
    QCOMPARE(scrollAreaOf(side.view)->geometry(), QRect(217, 0, 565, 800));

    // The page is shown once more for the upright frame. At 565 wide it is 565 * 1.414 = 799 high,
    // which fits the 800 without scrolling.
    const int pages = side.parts.sync->pagesSet;
    side.view->showDocActivePage();
    QVERIFY(waitForNewPage(side, pages));
    // The whole page stands in the frame.
    QCOMPARE(backgroundSize(side.view), QSize(565, 799));
}

void TestDocumentWidget::pageShownAgainKeepsTheBoard()
{
    // Each return of the class shows the page again: the panel is not
    // resized (each resize would make its framebuffers anew).
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(side, "D1"));
    const QSize background = backgroundSize(side.view);
    const QSize panel = side.view->drawPanel()->size();
    // The spy starts after the first showing, whose resizes are expected. From here on, the five
    // further showings must cause none.
    QSignalSpy resized(side.view->drawPanel(), &DrawPanel::sizeChanged);
    for (int shown = 0; shown < 5; ++shown) {
        const int pages = side.parts.sync->pagesSet;
        side.view->showDocActivePage();
        QVERIFY(waitForNewPage(side, pages));
    }
    QCOMPARE(resized.count(), 0);
    QCOMPARE(side.view->drawPanel()->size(), panel);
    QCOMPARE(backgroundSize(side.view), background);
    QVERIFY(near(boardColour(side.view), kPageColours.at(0)));
}

void TestDocumentWidget::pageTurnLeavesTheBoardsViewportItsSize_data()
{
    QTest::addColumn<QSize>("pageSize");
    QTest::newRow("A4 page") << QSize(1000, 1414);
    QTest::newRow("wide page") << QSize(1600, 900);
}

void TestDocumentWidget::pageTurnLeavesTheBoardsViewportItsSize()
{
    // Placing a page takes the board through three sizes, and a GL viewport
    // makes its framebuffers anew at each size it takes.
    QFETCH(QSize, pageSize);
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    serveDocument("D1", 3, pageSize);
    QVERIFY(showDocument(side, "D1"));
    DrawPanel *panel = side.view->drawPanel();
    // Watches the viewport and not the panel: the panel may change size while a page is placed,
    // its viewport may not.
    const SizeChanges viewportSizes(panel->viewport());
    const QSignalSpy resized(panel, &DrawPanel::sizeChanged);
    const int pages = side.parts.sync->pagesSet;
    side.view->onBtnNextPage();
    QVERIFY(waitForNewPage(side, pages));
    QCOMPARE(viewportSizes.count, 0);
    // As the panel's resizes one by one leave it: the picture scaled to the viewport's width.
    QCOMPARE(panel->viewScale(), double(panel->viewport()->width()) / backgroundSize(side.view).width());
    // The panel did go through resizes, so the zero counted at the viewport is not the result of
    // nothing having happened.
    QVERIFY(!resized.isEmpty());
}

// One shape for each way a page can sit in the frame: A4, wider than the frame's proportions, and
// much taller.
void TestDocumentWidget::resizeRefitsThePage_data()
{
    QTest::addColumn<QSize>("pageSize");
    QTest::newRow("A4 page") << QSize(1000, 1414);
    QTest::newRow("wide page") << QSize(1600, 900);
    QTest::newRow("tall page") << QSize(1000, 2000);
}

// Draws a stroke, enlarges the view and checks that the page fills the new frame while the stroke
// keeps its place on the page. Positions are compared as parts of the page area, as pixels would
// differ after any resize.
void TestDocumentWidget::resizeRefitsThePage()
{
    QFETCH(QSize, pageSize);
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole, QSize(800, 500));
    serveDocument("D1", 3, pageSize);
    QVERIFY(showDocument(side, "D1"));
    DrawPanel *panel = side.view->drawPanel();
    const QSize pageBefore = panel->size();

    // A stroke with the pen across the middle of the visible page.
    side.view->onPenWidthChanged(3);
    // The stand-in synchroniser opens no page on the board; the test does.
    panel->setPage(QStringLiteral("page-1"));
    QWidget *surface = panel->viewport();
    const QPoint from(surface->width() / 3, 100);
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i) {
        // The moves are built by hand to carry the held left button, which QTest::mouseMove has no
        // parameter for. Ten steps of 20 by 5 end at the release point, 200 right and 50 down.
        const QPoint at = from + QPoint(i * 20, i * 5);
        QMouseEvent move(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    }
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, from + QPoint(200, 50));
    const QRectF strokeBefore = strokesOnPage(panel);
    // The stroke is 200 pixels long in a view 800 wide, a quarter of the page area or more.
    // Without this check a missing stroke would compare as unmoved further down.
    QVERIFY2(strokeBefore.width() > 0.1, "no stroke on the board");

    // As the class window's document area and the recording room give it a new size.
    side.window->resize(1500, 1000);
    side.view->resize(1500, 1000);
    // The expected frame comes from the same function with the real scroll bar's width, so the
    // test does not depend on the style: 1000 * 297 / 210 = 1414 plus that width.
    const QRect frame = PageFitting::frameIn(1500, 1000, false, scrollAreaOf(side.view)->verticalScrollBar()->width());
    QCOMPARE(scrollAreaOf(side.view)->geometry(), frame);
    // The page area fills the new frame's width (less the scroll bar's
    // allowance) and keeps its proportions.
    QVERIFY2(panel->width() >= frame.width() - scrollAreaOf(side.view)->verticalScrollBar()->width() - 4,
             qPrintable(QStringLiteral("page area %1 wide in a frame %2 wide").arg(panel->width()).arg(frame.width())));
    // The ratio of height to width may shift by rounding to whole pixels, but by less than 0.01.
    QVERIFY(qAbs(double(panel->height()) / panel->width() - double(pageBefore.height()) / pageBefore.width()) < 0.01);
    const QRectF strokeAfter = strokesOnPage(panel);
    // Left, top, right and bottom are compared one by one, each within 1% of the page area. A
    // stroke that kept its pixel position would miss this by far, as the area grows to about twice
    // its width.
    for (const auto &[before, after] :
         {std::pair {strokeBefore.x(), strokeAfter.x()}, std::pair {strokeBefore.y(), strokeAfter.y()},
          std::pair {strokeBefore.right(), strokeAfter.right()},
          std::pair {strokeBefore.bottom(), strokeAfter.bottom()}})
        QVERIFY2(qAbs(before - after) < 0.01,
                 qPrintable(QStringLiteral("stroke moved on the page from %1 to %2").arg(before).arg(after)));
}

// All sizes are close to 16:9. 1520 is 18.75% wider than the first 1280; 1300 is just 1.5% wider,
// a change small enough to slip past a coarse check for a new size.
void TestDocumentWidget::returnAfterAResizeKeepsTheBoard_data()
{
    QTest::addColumn<QSize>("resizedTo");
    QTest::addColumn<bool>("answerAfterPicture");
    QTest::newRow("answer before the picture") << QSize(1520, 855) << false;
    QTest::newRow("answer after the picture") << QSize(1520, 855) << true;
    QTest::newRow("1.5% larger, answer after the picture") << QSize(1300, 731) << true;
}

void TestDocumentWidget::returnAfterAResizeKeepsTheBoard()
{
    // The teacher draws on the student's board; the student's window is
    // resized; the class comes back: the teacher's document command shows
    // the page again, its picture fetched at the new size, and the board's
    // answer, asked for before the picture came, is laid before or after it.
    QFETCH(QSize, resizedTo);
    QFETCH(bool, answerAfterPicture);
    StoredBoard stored;
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole, QSize(1280, 720));
    serveDocument("D1", 2, QSize(1600, 900));
    DrawPanel *board = student.view->drawPanel();
    // Opens a board page for each page the view places, named by file id and index: "D10" is page
    // 0 of D1 and "D11" page 1. The teacher's board uses the same names in turnTo, which is how
    // strokes find their page.
    student.parts.sync->onPageSet = [board, model = student.model.get()] {
        board->setPage(QStringLiteral("D1%1").arg(model->activePage()));
    };
    QVERIFY(showDocument(student, "D1"));

    // The teacher is a bare board here, with no view or model. The document commands a teacher's
    // client would send are given to the student with dispatch.
    QWidget teacherWindow;
    teacherWindow.resize(1280, 720);
    auto *teacher = new DrawPanel(&teacherWindow);
    teacherWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&teacherWindow));
    teacher->setCurrentUserId(kTeacher);
    linkBoards(teacher, kTeacher, board);
    // Set up before the first stroke, so that the store holds each one drawn: two on page 0 and
    // one on page 1 make the three expected below.
    stored.storeFrom(teacher);
    // Turns both boards. The teacher's board changes at once; the student gets the command and is
    // waited for, with the page count read just before it is sent.
    const auto turnTo = [&](int page) {
        placePicture(teacher, QSize(1280, 720));
        teacher->setPage(QStringLiteral("D1%1").arg(page));
        const int pages = student.parts.sync->pagesSet;
        return student.dispatch(
                   24, QStringLiteral(R"({"fileId":"D1","teacherId":"%1","currentPage":%2})").arg(kTeacher).arg(page))
            && waitForNewPage(student, pages);
    };
    // Reads the picture actually lying on the board, so it tells whether the page was fetched anew
    // at another size.
    const auto pictureSize = [&] {
        return board->backgroundBrush().textureImage().size();
    };
    QVERIFY(turnTo(0));
    drag(teacher, dashFrom({200, 200}));
    drag(teacher, dashFrom({700, 450}));
    QVERIFY(turnTo(1));
    drag(teacher, dashFrom({400, 300}));
    QVERIFY(turnTo(0));
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.misplacedOn(board, pictureSize()), QString());
    // Kept for the check after the resize: the new picture has to be wider than the one the
    // strokes were drawn on.
    const QSize drawnOn = pictureSize();

    student.window->resize(resizedTo);
    student.view->resize(resizedTo);
    // Taken from the store before the page is shown again, for both pages. Only the moment it is
    // laid differs between the rows: on the old picture or on the new one.
    const QList<LogicalShape *> answer = stored.answer(board, "D10") + stored.answer(board, "D11");
    if (!answerAfterPicture)
        lay(board, answer);
    const int pages = student.parts.sync->pagesSet;
    QVERIFY(student.dispatch(25, QStringLiteral(R"({"fileId":"D1","teacherId":"%1","currentPage":0})").arg(kTeacher)));
    QVERIFY(waitForNewPage(student, pages));
    if (answerAfterPicture)
        lay(board, answer);
    // Without a larger picture there would be no change of scale, and the checks below would pass
    // without testing anything.
    QVERIFY2(pictureSize().width() > drawnOn.width(), "the page's picture was not fetched at the new size");

    // The teacher draws on, and moves a kept stroke; then a page turn there and back.
    drag(teacher, dashFrom({300, 550}));
    // In select mode the drag starts close to the first dash and moves it. The store therefore
    // ends with 4 strokes: the new dash adds one, the move none.
    teacher->setPenStatus(PenStatusSelect);
    drag(teacher, {{236, 215}, {256, 235}, {276, 245}});
    QCOMPARE(stored.size(), 4);
    // Page 0 is checked first as it stands, without a turn, then after going to page 1 and back.
    // Strokes have to lie right on the picture and also agree with the stored ones.
    for (int page : {0, 1, 0}) {
        if (page != student.model->activePage())
            QVERIFY(turnTo(page));
        const QString misplaced = stored.misplacedOn(board, pictureSize());
        QVERIFY2(misplaced.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(page + 1) + misplaced));
        const QString changed = stored.differenceFrom(board);
        QVERIFY2(changed.isEmpty(), qPrintable(changed));
    }
}

void TestDocumentWidget::conversionProgress_data()
{
    QTest::addColumn<QString>("fileId");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("shown");
    const QString converting = QStringLiteral("文件转换中，已完成：");
    // The share is converted pages over the total: 3 of 12 gives 25 %. A total of 0 shows 0 % and
    // must not be divided by.
    QTest::newRow("page 0 of 12") << "D1" << 0 << 12 << converting + "0 %";
    QTest::newRow("page 3 of 12") << "D1" << 3 << 12 << converting + "25 %";
    QTest::newRow("total 0") << "D1" << 3 << 0 << converting + "0 %";
    QTest::newRow("another document: nothing") << "D2" << 3 << 12 << QString();
}

void TestDocumentWidget::conversionProgress()
{
    QFETCH(QString, fileId);
    QFETCH(int, page);
    QFETCH(int, total);
    QFETCH(QString, shown);
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    // The document stays waiting for its conversion.
    m_server->setReply(kStatusPath, serviceAnswer(documentStatus("D1", 0, 12)));
    QVERIFY(side.model->setActiveDocument("D1", kTeacher, 0));
    // The waiting text shows that D1 is active and the popup is up, so in the last row a missing
    // percentage means that the message for D2 was ignored.
    QTRY_VERIFY(statusTexts(side.view).contains(QStringLiteral("文件转换等待中，请稍候……")));

    // The slot is called directly, with the total before the page. This way the numbers come from
    // the row and not from the server's reply.
    side.view->onConvertDocStatus(fileId, ConvertConverting, QString(), total, page);
    if (shown.isEmpty())
        QVERIFY(!statusTexts(side.view).join("").contains("%"));
    else
        QVERIFY2(statusTexts(side.view).contains(shown), qPrintable(statusTexts(side.view).join("|")));
}

// With three pages the valid indexes are 0 to 2, so 3 is the first one past the end.
void TestDocumentWidget::refusedPageTurns_data()
{
    QTest::addColumn<QString>("state"); // converted or converting
    QTest::addColumn<int>("target");
    QTest::newRow("the current page") << "converted" << 0;
    QTest::newRow("before the first") << "converted" << -1;
    QTest::newRow("the page count") << "converted" << 3;
    QTest::newRow("before the conversion ends") << "converting" << 1;
}

// A refused turn must change neither the page nor send anything to the student. That is tried on a
// converted document at its edges and on one still converting, state 1, whose pages are not ready.
void TestDocumentWidget::refusedPageTurns()
{
    QFETCH(QString, state);
    QFETCH(int, target);
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    if (state == "converted") {
        serveDocument("D1", 3, QSize(1000, 1414));
        QVERIFY(showDocument(teacher, "D1"));
        QVERIFY(waitForStudentPage(teacher, student));
    } else {
        m_server->setReply(kStatusPath, serviceAnswer(documentStatus("D1", 1, 3)));
        QVERIFY(teacher.model->setActiveDocument("D1", kTeacher, 0));
        QTRY_VERIFY(statusTexts(teacher.view).join("").contains("%"));
    }
    // Drops what opening the document has sent, so that the empty list expected below speaks of
    // the refused turn alone.
    student.receivedFrom(teacher);

    teacher.view->turnToPage(target);
    QCOMPARE(teacher.model->activePage(), 0);
    QCOMPARE(student.receivedFrom(teacher), QStringList());

    // A student's page edit turns nothing.
    if (state == "converted") {
        // The student needs a document of its own open, or the page could stay at 0 for lack of
        // one.
        QVERIFY(showDocument(student, "D1"));
        student.view->onSetActivePage(1);
        QCOMPARE(student.model->activePage(), 0);
    }
}

void TestDocumentWidget::scaleSetting_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QSize>("background");
    QTest::newRow("absent: written as 2, scaled") << 0 << 2 << QSize(990, 1399);
    QTest::newRow("2: scaled") << 2 << 2 << QSize(990, 1399);
    QTest::newRow("1: pixel size kept") << 1 << 1 << QSize(1000, 1414);
}

void TestDocumentWidget::scaleSetting()
{
    QFETCH(int, setting);
    QFETCH(int, stored);
    QFETCH(QSize, background);
    // Written before the side is opened: the view reads the setting, and replaces an unset one,
    // while it is being set up. The stored value is checked right after opening.
    writeSetting(userSettingsFile(), "DocmentConfig", "isscaled", setting);
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    QCOMPARE(readSetting(userSettingsFile(), "DocmentConfig", "isscaled").toInt(), stored);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(side, "D1"));
    // Scaled, the page is fitted to the frame as 990 x 1399; with setting 1 it keeps the 1000 x
    // 1414 it was served with.
    QCOMPARE(backgroundSize(side.view), background);
}

void TestDocumentWidget::pageUrls_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    const QString page = QStringLiteral("https://img.example/p/1.jpg");
    QTest::newRow("plain: resized to the frame's width")
        << page << page + "?x-oss-process=image/resize,w_1000/sharpen,100";
    // An address that already has a processing query must stay as it is; otherwise a page shown
    // several times would collect one query after another.
    QTest::newRow("already processed: unchanged")
        << page + "?x-oss-process=image/info" << page + "?x-oss-process=image/info";
}

void TestDocumentWidget::pageUrls()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(side, "D1"));
    QVERIFY(side.model->setDocPageUrl(0, stored, QString()));
    side.view->showDocActivePage();
    // Read without waiting: showing the page puts the resized address into the model during the
    // call.
    QCOMPARE(side.model->getDocPageUrl(0, QString()), expected);
}

// The form depends on the page's shape against the frame's 707 / 1000. 900 / 1000 is taller and
// leaves 10 for the scroll bar, hence 990. 900 / 1600 = 0.56 is wider and gets padded to the full
// frame. The pad colour 272930 is 39, 41, 48 in decimal, the colour of the blank board.
void TestDocumentWidget::pageUrlForms_data()
{
    QTest::addColumn<QSize>("pageSize");
    QTest::addColumn<QString>("query");
    // The frame is 1000 x 707.
    QTest::newRow("size unknown") << QSize(0, 0) << "?x-oss-process=image/resize,w_1000/sharpen,100";
    QTest::newRow("A4") << QSize(1000, 1414) << "?x-oss-process=image/resize,w_1000/sharpen,100";
    QTest::newRow("taller than the frame") << QSize(1000, 900) << "?x-oss-process=image/resize,w_990/sharpen,100";
    QTest::newRow("wider than the frame")
        << QSize(1600, 900) << "?x-oss-process=image/resize,m_pad,w_1000,h_707,color_272930/sharpen,100";
}

void TestDocumentWidget::pageUrlForms()
{
    QFETCH(QSize, pageSize);
    QFETCH(QString, query);
    QCOMPARE(PageFitting::resizedPageUrl("u", pageSize, 1000, 707), "u" + query);
}

// Follows pictures the teacher shares through command 32, whose payload is an address, or "close"
// to end it. The session's picture id is the file name without folder and extension.
void TestDocumentWidget::sharedPictures()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    m_server->setReply("/pictures/a/p1.png", HttpReply::withBody("image/png", pngOf(QSize(800, 600), Qt::yellow)));
    m_server->setReply("/pictures/b/p1.png", HttpReply::withBody("image/png", pngOf(QSize(800, 600), Qt::cyan)));
    m_server->setReply("/pictures/p2.png", HttpReply::withBody("image/png", pngOf(QSize(600, 800), Qt::magenta)));
    auto *closeButton = student.view->findChild<QPushButton *>("btnClosePicture");

    int pages = student.parts.sync->pagesSet;
    teacher.peer->adapter->sendCommand(32, 32, m_server->baseUrl() + "/pictures/a/p1.png");
    QVERIFY(waitForNewPage(student, pages));
    QCOMPARE(student.session.pictureId(), "p1");
    QVERIFY(closeButton->isVisible());
    QVERIFY(near(boardColour(student.view), Qt::yellow));

    // The same base name is the same picture: not shown again.
    pages = student.parts.sync->pagesSet;
    teacher.peer->adapter->sendCommand(32, 32, m_server->baseUrl() + "/pictures/b/p1.png");
    // Nothing visible tells that a command was ignored. The test lets it arrive, waits a little
    // and checks that the page count has not moved.
    student.receivedFrom(teacher);
    QTest::qWait(100);
    QCOMPARE(student.parts.sync->pagesSet, pages);

    teacher.peer->adapter->sendCommand(32, 32, m_server->baseUrl() + "/pictures/p2.png");
    // The count from before the ignored picture still serves, as it did not change.
    QVERIFY(waitForNewPage(student, pages));
    QCOMPARE(student.session.pictureId(), "p2");
    QVERIFY(near(boardColour(student.view), Qt::magenta));

    teacher.peer->adapter->sendCommand(32, 32, "close");
    QTRY_VERIFY(student.session.pictureId().isEmpty());
    QVERIFY(!closeButton->isVisible());
    // With the picture closed the board is blank again.
    QVERIFY(near(boardColour(student.view), QColor(39, 41, 48)));
}

// Each row names a failure and what the user gets to see: a warning in the view, a popup over the
// window, the retry card or none of these. The last column tells whether the document stays in the
// store; it does when the conversion was fine and just a page could not be loaded or read.
void TestDocumentWidget::failures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("warning"); // the view's warning, empty for none
    QTest::addColumn<QString>("windowPopup"); // the popup over the whole window, empty for none
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("kept"); // the document the store still holds
    QTest::newRow("conversion failed") << "status2"
                                       << "文件转换失败"
                                       << "" << false << "";
    QTest::newRow("conversion error") << "error"
                                      << "文件转换失败：Invalid file id."
                                      << "" << false << "";
    QTest::newRow("page unreadable") << "garbage"
                                     << ""
                                     << "请关闭和Orbi无关的软件" << false << "D1";
    QTest::newRow("page download failed") << "404"
                                          << ""
                                          << "" << true << "D1";
    QTest::newRow("picture failed") << "picture"
                                    << "图片打开失败，请检查网络后重新上传"
                                    << "" << false << "";
}

void TestDocumentWidget::failures()
{
    QFETCH(QString, failure);
    QFETCH(QString, warning);
    QFETCH(QString, windowPopup);
    QFETCH(bool, retry);
    QFETCH(QString, kept);
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    const QString page1 = QStringLiteral("/doc/docImages/teacher01/D1/1.jpg");
    if (failure == "status2") {
        m_server->setReply(kStatusPath, serviceAnswer(documentStatus("D1", 2, 0)));
        QVERIFY(side.model->setActiveDocument("D1", kTeacher, 0));
    } else if (failure == "error") {
        // The id would climb out of the document folder. The model still accepts the call, and the
        // error comes back as the conversion error the row expects.
        QVERIFY(side.model->setActiveDocument("../D1", kTeacher, 0));
    } else if (failure == "picture") {
        // No reply was set for this address, so the picture cannot be loaded.
        side.view->showPicture(m_server->baseUrl() + "/pictures/gone.png");
    } else {
        serveDocument("D1", 3, QSize(1000, 1414));
        // Set after serveDocument, whose good first page it replaces: by a 404, or by bytes that
        // arrive as a picture but cannot be decoded.
        m_server->setReply(
            page1, failure == "404" ? HttpReply::text(404, "no") : HttpReply::withBody("image/png", "not a picture"));
        QVERIFY(side.model->setActiveDocument("D1", kTeacher, 0));
    }

    // Looks at direct children only. A popup inside the view is also a descendant of the window,
    // and a deeper search from the window could not tell the two places apart.
    const auto popupTips = [](QWidget *parent) {
        QStringList tips;
        for (auto *popup : parent->findChildren<PopupWarningWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (popup->isVisible())
                for (QLabel *label : popup->findChildren<QLabel *>())
                    tips << label->text();
        return tips;
    };
    if (!warning.isEmpty())
        QTRY_VERIFY2(popupTips(side.view).contains(warning), qPrintable(popupTips(side.view).join("|")));
    if (!windowPopup.isEmpty()) {
        QTRY_VERIFY(popupTips(side.window.get()).contains(windowPopup));
        QVERIFY(near(boardColour(side.view), QColor(39, 41, 48)));
    }
    auto *retryCard = side.view->findChild<PageRetryWidget *>();
    if (retry) {
        QTRY_VERIFY(retryCard->isVisible());
        // The retry link fetches the page again.
        serveDocument("D1", 3, QSize(1000, 1414));
        // The card disappears with the click itself, before the new download has come back, so a
        // second click on it is not possible meanwhile.
        const int pages = side.parts.sync->pagesSet;
        emit retryCard->sigClickLink("retry");
        QVERIFY(!retryCard->isVisible());
        QVERIFY(waitForNewPage(side, pages));
        QVERIFY(near(boardColour(side.view), kPageColours.at(0)));
    } else {
        QVERIFY(!retryCard->isVisible());
    }
    // Checked last, when the warning, popup or card has shown that the failure has been dealt
    // with.
    QCOMPARE(side.model->storedDocFileId(), kept);
}

// A command names a document that cannot be opened. The student's view goes blank, but the store
// keeps D1, so the document shown before can still be restored.
void TestDocumentWidget::unopenableDocumentClosesRestorably()
{
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(student, "D1"));
    QVERIFY(student.dispatch(25, R"({"fileId":"MAINPANEL","teacherId":"teacher01@orbi.example","currentPage":0})"));
    QCOMPARE(student.model->activeDocFileId(), QString());
    QCOMPARE(student.model->storedDocFileId(), "D1");
    QVERIFY(near(boardColour(student.view), QColor(39, 41, 48)));
}

// The recording room has no other side, so this side is put together by hand, without peers. The
// mode is set in the session before the model and the view are made from it.
void TestDocumentWidget::recordingRoomLoadsLocally()
{
    writeSetting(userSettingsFile(), "RenderInfo", "viewRender", 3);
    auto side = std::make_unique<PresenterSide>();
    setTestSession(side->session, kTeacher, SessionData::TeacherRole, "R1001");
    side->session.data()->mode = RecordingRoom;
    side->model = std::make_unique<TavroDocManager>(&side->session, nullptr, makeTestStore(&m_factory));
    side->window = std::make_unique<QWidget>();
    DocumentWidgetServices services;
    services.session = &side->session;
    services.model = side->model.get();
    services.boardParts = &side->parts;
    services.timings = testTimings();
    side->view = new DocumentWidget(services, side->window.get());
    QSignalSpy synced(side->view, &DocumentWidget::sigSynced);

    QVERIFY(side->view->drawPanel()->isAutoSave());
    // The blank board's page after the short wait, then again when the board starts.
    QTRY_COMPARE(side->parts.sync->localLoads, 2);
    QCOMPARE(side->parts.sync->syncs, 0);
    // The view must not pass this on in the recording room, and the laser position below is not
    // sent either.
    emit side->parts.sync->sigSynced("F");
    QCOMPARE(synced.size(), 0);
    side->view->sendLaserPosition(QPoint(10, 10));
    QVERIFY(side->parts.sync->pointers.isEmpty());
    // Handed to the member so that cleanup takes it down in its usual order. The pointers in the
    // services stay valid, as the move passes on the owner and leaves the object where it is.
    m_teacher = std::move(side);
}

// The sent point is a position on the page, not in the view: 301 - 101 = 200 across and 20 + 50
// scrolled = 70 down. The same call on the student's view sends nothing.
void TestDocumentWidget::laserPosition()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole, QSize(1200, 700));
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole, QSize(1200, 700));
    serveDocument("T1", 2, QSize(1000, 3000));
    QVERIFY(showDocument(teacher, "T1"));
    scrollBarOf(teacher.view)->setValue(50);
    // The frame starts at x 101.
    teacher.view->sendLaserPosition(QPoint(301, 20));
    QCOMPARE(teacher.parts.sync->pointers, QList<QPointF>({QPointF(200, 70)}));
    student.view->sendLaserPosition(QPoint(301, 20));
    QVERIFY(student.parts.sync->pointers.isEmpty());
}

void TestDocumentWidget::tabletHint()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    // Collects the texts about the tablet from each information popup in the view, as the status
    // popup is of the same class.
    const auto hints = [&] {
        QStringList texts;
        for (auto *popup : teacher.view->findChildren<PopupInforWidget *>())
            for (QLabel *label : popup->findChildren<QLabel *>())
                if (label->text().contains(QStringLiteral("手写板")))
                    texts << label->text();
        return texts;
    };
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(teacher, "D1"));
    QVERIFY(hints().isEmpty());
    // Due for the page shown: once a tablet connects, once only.
    teacher.view->setDriveStatus(true);
    QCOMPARE(hints(), QStringList({"请将手写板横向使用"}));
    teacher.view->setDriveStatus(true);
    QCOMPARE(hints().size(), 1);
    // The hint goes away by itself. Waiting for that makes sure the text found after the rotation
    // is a new one; it asks for the tablet to be held upright, no longer across.
    QTRY_VERIFY(hints().isEmpty());
    QTest::mouseClick(teacher.view->findChild<OlmoDocumentOperate *>()->findChild<QPushButton *>("Rotate_Btn"),
                      Qt::LeftButton);
    QCOMPARE(hints(), QStringList({"请将手写板纵向使用"}));
}

// Clearing is final, unlike closing: the document leaves the store, the stroke file on disk is
// deleted, and the recover button is told to hide since nothing is left to restore.
void TestDocumentWidget::clearTheBoard()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(teacher, "D1"));
    QVERIFY(QDir().mkpath(shapesDir()));
    QFile saved(shapesDir() + "page.data");
    QVERIFY(saved.open(QIODevice::WriteOnly));
    // Closed before the clearing, as Windows does not delete a file that is still open.
    saved.close();
    QSignalSpy recover(teacher.view, &DocumentWidget::sigRecoverButtonHide);

    teacher.view->onClear();
    QCOMPARE(teacher.model->storedDocFileId(), QString());
    QVERIFY(!saved.exists());
    QCOMPARE(recover.last().first().toBool(), true);
    QVERIFY(near(boardColour(teacher.view), QColor(39, 41, 48)));
}

void TestDocumentWidget::lockAndUnlock()
{
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    // Choosing a width puts the pen in hand, status 290, so there is something for the lock to
    // take away.
    student.view->onPenWidthChanged(4);
    QCOMPARE(int(student.view->drawPanel()->penStatus()), 290);
    auto *pageBar = student.view->findChild<OlmoDocumentStatusWidget *>();
    const QList<QWidget *> controls {pageBar->findChild<QWidget *>("btnPrev"), pageBar->findChild<QWidget *>("btnNext"),
                                     pageBar->findChild<QWidget *>("pageEdit"), scrollBarOf(student.view)};
    // Checked before use, since a renamed child would make findChild return null and the loops
    // below crash.
    for (QWidget *control : controls)
        QVERIFY(control);

    student.view->onLocked(true);
    QCOMPARE(int(student.view->drawPanel()->penStatus()), 0);
    for (QWidget *control : controls)
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));

    student.view->onLocked(false);
    // Unlocking gives the controls back but not the pen: its status stays 0 until a tool is chosen
    // again.
    QCOMPARE(int(student.view->drawPanel()->penStatus()), 0);
    for (QWidget *control : controls)
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
}

void TestDocumentWidget::viewRender_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<bool>("openGL");
    QTest::addColumn<int>("samples");
    // A sample count of -1 is what Qt reports for a format that sets none. Where the choice is
    // left to the machine, the expected count comes from the same isMacAllowed() the test asks
    // here.
    const int byMachine = isMacAllowed() ? 4 : -1;
    QTest::newRow("3: the panel's own viewport") << 3 << false << 0;
    QTest::newRow("2: default format") << 2 << true << -1;
    QTest::newRow("1: multisampled") << 1 << true << 4;
    QTest::newRow("absent: by the machine") << 0 << true << byMachine;
    QTest::newRow("7: by the machine") << 7 << true << byMachine;
}

void TestDocumentWidget::viewRender()
{
    QFETCH(int, setting);
    QFETCH(bool, openGL);
    QFETCH(int, samples);
    writeSetting(userSettingsFile(), "RenderInfo", "viewRender", setting);
    // Not shown: the offscreen platform has no OpenGL to show it with.
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole, QSize(1000, 800), false);
    // The cast gives null for a viewport that is not an OpenGL widget. Row 3 ends with that, and
    // its sample count of 0 is not looked at.
    auto *viewport = qobject_cast<QOpenGLWidget *>(side.view->drawPanel()->viewport());
    QCOMPARE(viewport != nullptr, openGL);
    if (viewport) {
        QCOMPARE(viewport->format().samples(), samples);
        // The multisampled format goes without a depth buffer; the default format makes no promise
        // about it.
        if (samples == 4)
            QCOMPARE(viewport->format().depthBufferSize(), 0);
    }
}

// Command 27 closes the document on a student's side, for good with payload 1. An empty payload or
// one that is no number counts as 0, the restorable close. A teacher ignores the command.
void TestDocumentWidget::closeCommandByRole_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("shown"); // the document shown afterwards
    QTest::addColumn<QString>("kept"); // the document the store still holds
    QTest::newRow("teacher: nothing") << int(SessionData::TeacherRole) << "0"
                                      << "D1"
                                      << "D1";
    QTest::newRow("student, 0: restorable") << int(SessionData::StudentRole) << "0"
                                            << ""
                                            << "D1";
    QTest::newRow("student, empty: restorable") << int(SessionData::StudentRole) << ""
                                                << ""
                                                << "D1";
    QTest::newRow("student, no number: restorable") << int(SessionData::StudentRole) << "x"
                                                    << ""
                                                    << "D1";
    QTest::newRow("student, 1: for good") << int(SessionData::StudentRole) << "1"
                                          << ""
                                          << "";
}

void TestDocumentWidget::closeCommandByRole()
{
    QFETCH(int, role);
    QFETCH(QString, payload);
    QFETCH(QString, shown);
    QFETCH(QString, kept);
    // The m_teacher member holds the side under either role; a single side is enough, as the
    // command is dispatched to it directly.
    PresenterSide &side = openSide(m_teacher, role == SessionData::TeacherRole ? kTeacher : kStudent, role);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(side, "D1"));

    QVERIFY(side.dispatch(27, payload));
    QCOMPARE(side.model->activeDocFileId(), shown);
    QCOMPARE(side.model->storedDocFileId(), kept);
    if (shown.isEmpty())
        QVERIFY(near(boardColour(side.view), QColor(39, 41, 48)));
}

void TestDocumentWidget::stateAnswerWhileClosedRestorably()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(teacher, "D1"));
    QVERIFY(waitForStudentPage(teacher, student));

    QTest::mouseClick(teacher.view->findChild<OlmoDocumentOperate *>()->findChild<QPushButton *>("Close_Btn"),
                      Qt::LeftButton);
    QTRY_VERIFY(teacher.view->isRecoverButtonVisible());
    QTRY_COMPARE(student.model->storedDocFileId(), "D1");
    // Drops the commands of the close itself, so the list below holds just the answer to command
    // 26.
    student.receivedFrom(teacher);

    QVERIFY(teacher.dispatch(26, QString()));
    // The answer starts with a close for good, "27:1", although the teacher can still restore the
    // document. By the rule closeCommandByRole checks, it makes the student drop D1, which the
    // first close had left restorable.
    QCOMPARE(student.receivedFrom(teacher), QStringList({"32,27:1", "32,31:0", "32,29:0"}));
    // The student drops its copy.
    QCOMPARE(student.model->storedDocFileId(), QString());
}

void TestDocumentWidget::studentScrollSendsNothing()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    serveDocument("T1", 2, QSize(1000, 3000));
    QVERIFY(showDocument(student, "T1"));
    QScrollBar *bar = scrollBarOf(student.view);
    // The page is three times as high as wide, so there is room to scroll to 100; without it the
    // bar would clamp the value and the checks would mean little.
    QVERIFY(bar->maximum() > 100);
    teacher.receivedFrom(student);
    QSignalSpy mapping(student.view, &DocumentWidget::sigDrawingSizeChanged);

    bar->setValue(100);
    // The mapping rectangle moves with the scroll bar pixel by pixel, and the signal carries the
    // same rectangle, so listeners need not ask the view again.
    QCOMPARE(student.view->mappingRect().top(), 100);
    QCOMPARE(mapping.last().first().toRect(), student.view->mappingRect());
    QCOMPARE(teacher.receivedFrom(student), QStringList());
}

void TestDocumentWidget::receivedScrollRatios_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("expected"); // of the maximum; -1 leaves the scroll bar alone
    QTest::newRow("middle") << 0.5 << 0.5;
    QTest::newRow("bottom") << 1.0 << 1.0;
    QTest::newRow("beyond the bottom") << 1.7 << 1.0;
    // Such a value does not fit an int, and converting it would be undefined in C++. The ratio has
    // to be held to 0 to 1 before it is multiplied and converted.
    QTest::newRow("far beyond the bottom") << 1e30 << 1.0;
    QTest::newRow("above the top") << -0.5 << 0.0;
    QTest::newRow("far above the top") << -1e30 << 0.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << -1.0;
    // Infinity is not treated as "far beyond the bottom": like NaN it is no usable position, and
    // the scroll bar stays where it is.
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << -1.0;
}

void TestDocumentWidget::receivedScrollRatios()
{
    QFETCH(double, ratio);
    QFETCH(double, expected);
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    serveDocument("T1", 2, QSize(1000, 3000));
    QVERIFY(showDocument(student, "T1"));
    QScrollBar *bar = scrollBarOf(student.view);
    // A start value that is neither end of the bar, so that a row that must change nothing can be
    // told from one that scrolls to 0.
    bar->setValue(37);

    // The product is cut, not rounded, to a whole pixel. -1 is how scrollValue says that the ratio
    // is to be ignored.
    const int value = expected < 0 ? -1 : int(bar->maximum() * expected);
    // Held to the range before the scroll bar sees it: the bar would hide a
    // ratio past the bottom by clamping it itself.
    QCOMPARE(PageFitting::scrollValue(ratio, bar->maximum()), value);
    student.view->scrollView(ratio);
    QCOMPARE(bar->value(), expected < 0 ? 37 : value);
}

void TestDocumentWidget::fittingPageAnswersRatioZero()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    // The blank board fills the frame exactly, so the bar's maximum is 0. The ratio of value to
    // maximum would be 0 / 0; the answer to command 30 has to be a plain 0 instead.
    QCOMPARE(scrollBarOf(teacher.view)->maximum(), 0);
    student.receivedFrom(teacher);
    QVERIFY(teacher.dispatch(30, QString()));
    QCOMPARE(student.receivedFrom(teacher), QStringList({"32,21:0"}));
}

// Checks the pen status each graph type and button puts on the panel, then the question asked
// before clearing. The statuses are plain numbers here, so a change to the panel's own values
// shows up as a failure.
void TestDocumentWidget::tools()
{
    PresenterSide &side = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    QCOMPARE(side.parts.fontsApplied, 1);
    DrawPanel *panel = side.view->drawPanel();
    const QList<QPair<int, int>> graphs {{0, 304}, {1, 320}, {2, 336}, {3, 309}, {4, 307},
                                         {5, 308}, {6, 310}, {7, 273}, {8, 274}};
    for (const auto &[graph, status] : graphs) {
        side.view->onGraphTypeChanged(graph);
        QCOMPARE(int(panel->penStatus()), status);
    }
    // 9 is one past the known types and must change nothing: 274 is the status left by type 8.
    side.view->onGraphTypeChanged(9);
    QCOMPARE(int(panel->penStatus()), 274);
    // Buttons 6 and 3 both end in 17; as they come one after the other, the last step shows that 3
    // does not move the panel away from it.
    const QList<QPair<int, int>> buttons {{1, 1}, {4, 306}, {6, 17}, {3, 17}};
    for (const auto &[button, status] : buttons) {
        side.view->onButtonClicked(button);
        QCOMPARE(int(panel->penStatus()), status);
    }

    // Clear asks first, over the whole window.
    side.view->onButtonClicked(7);
    auto *question = side.window->findChild<PopupWarningWidget *>();
    QVERIFY(question);
    QCOMPARE(question->parentWidget(), side.window.get());
    QTest::mouseClick(question->findChild<QPushButton *>("btnCancel"), Qt::LeftButton);
    // The popup deletes itself after Cancel, later and through the event loop, hence the wait.
    // Nothing is cleared on this way.
    QTRY_VERIFY(!side.window->findChild<PopupWarningWidget *>());
}

void TestDocumentWidget::recoverTip()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(teacher, "D1"));
    QTest::mouseClick(teacher.view->findChild<OlmoDocumentOperate *>()->findChild<QPushButton *>("Close_Btn"),
                      Qt::LeftButton);
    QTRY_VERIFY(teacher.view->isRecoverButtonVisible());
    auto *recover = teacher.view->findChild<QPushButton *>("btnRecover");

    // Finds the tips by class name, which works without the class's header, and counts the visible
    // ones only.
    const auto tips = [&] {
        QList<QWidget *> shown;
        for (QWidget *tip : teacher.view->findChildren<QWidget *>())
            if (QByteArray(tip->metaObject()->className()) == "PopupText" && tip->isVisible())
                shown << tip;
        return shown;
    };
    QEvent enter(QEvent::Enter);
    // Sent twice to check that entering again while the tip is up does not add a second one.
    QCoreApplication::sendEvent(recover, &enter);
    QCoreApplication::sendEvent(recover, &enter);
    QCOMPARE(tips().size(), 1);
    // The tip lies wholly to the left of the button and so does not cover it.
    QVERIFY(tips().first()->geometry().right() < recover->geometry().left());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(recover, &leave);
    QCOMPARE(tips().size(), 0);
}

// Plays a lesson from start to end with both sides linked: open, turn, scroll, close, restore,
// rotate. After each step the student's view has to match the teacher's, and the steps build on
// each other, so their order cannot be changed freely.
void TestDocumentWidget::lessonInStep()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    // Waits until both boards show the colour. On a timeout it prints both colours, which tells
    // which side fell behind.
    const auto inStep = [&](const QColor &colour) {
        const bool same = QTest::qWaitFor(
            [&] { return near(boardColour(teacher.view), colour) && near(boardColour(student.view), colour); }, 10000);
        if (!same)
            qWarning() << "teacher" << boardColour(teacher.view) << "student" << boardColour(student.view);
        return same;
    };

    // The teacher opens the document; the student follows.
    QVERIFY(showDocument(teacher, "D1"));
    QVERIFY(inStep(kPageColours.at(0)));
    QCOMPARE(student.model->activeDocFileId(), "D1");

    // Arrow keys turn the pages.
    teacher.view->setFocus();
    QTest::keyClick(teacher.view, Qt::Key_Right);
    QVERIFY(inStep(kPageColours.at(1)));
    QTest::keyClick(teacher.view, Qt::Key_Right);
    QVERIFY(inStep(kPageColours.at(2)));
    // Page index 2 is the last, so this Right is refused and the Left after it leads to 1. Had the
    // turn gone past the end or round to the start, the colour would be another one.
    QTest::keyClick(teacher.view, Qt::Key_Right);
    QTest::keyClick(teacher.view, Qt::Key_Left);
    QVERIFY(inStep(kPageColours.at(1)));
    QCOMPARE(student.model->activePage(), 1);

    // The student's scroll follows the teacher's ratio.
    QScrollBar *teacherBar = scrollBarOf(teacher.view);
    QScrollBar *studentBar = scrollBarOf(student.view);
    // The student's page must follow from real scrolling, so the teacher's needs room for it.
    QVERIFY(teacherBar->maximum() > 100);
    teacherBar->setValue(teacherBar->maximum() / 2);
    // The ratio travels with six digits: within a pixel.
    QTRY_VERIFY(qAbs(studentBar->value() - studentBar->maximum() / 2) <= 1);

    // Closed restorably, then restored.
    QTest::mouseClick(teacher.view->findChild<OlmoDocumentOperate *>()->findChild<QPushButton *>("Close_Btn"),
                      Qt::LeftButton);
    QVERIFY(inStep(QColor(39, 41, 48)));
    QTRY_VERIFY(teacher.view->isRecoverButtonVisible());
    QCOMPARE(student.model->storedDocFileId(), "D1");
    QTest::mouseClick(teacher.view->findChild<QPushButton *>("btnRecover"), Qt::LeftButton);
    // The document comes back at index 1, where it was closed, and not at its first page.
    QVERIFY(inStep(kPageColours.at(1)));
    QVERIFY(!teacher.view->isRecoverButtonVisible());

    // Rotated upright.
    QTest::mouseClick(teacher.view->findChild<OlmoDocumentOperate *>()->findChild<QPushButton *>("Rotate_Btn"),
                      Qt::LeftButton);
    QTRY_VERIFY(student.view->isVertical());
    QVERIFY(teacher.view->isVertical());
    // Both views are 1000 x 800, so the upright frames must agree to the pixel.
    QCOMPARE(scrollAreaOf(student.view)->geometry(), scrollAreaOf(teacher.view)->geometry());
}

void TestDocumentWidget::libraryOpenDuringTheTeachersWait()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole);
    PresenterSide &student = openSide(m_student, kStudent, SessionData::StudentRole);
    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(teacher, "D1"));
    // The student has D1 open before the switch, so there is something on its side that has to
    // close.
    QTRY_COMPARE(student.model->activeDocFileId(), "D1");

    // From here on the state path answers for D3. No pages are served for D2, which is replaced
    // before it is shown.
    serveDocument("D3", 2, QSize(1000, 1414));
    // The library opens D3 while the teacher waits for D1 to close on the student's side.
    QTimer::singleShot(100, teacher.model.get(), [&] { teacher.model->setActiveDocument("D3", kTeacher, 1); });
    // The timer is armed before this call, so that its request for D3 can come in while the call's
    // own change of document is still going on. The later request has to win on both sides.
    teacher.model->setActiveDocument("D2", kTeacher, 0);

    QTRY_COMPARE_WITH_TIMEOUT(teacher.model->activeDocFileId(), "D3", 10000);
    QTRY_COMPARE_WITH_TIMEOUT(student.model->activeDocFileId(), "D3", 10000);
    // D3 was opened at index 1, so the second page's colour is expected.
    QTRY_VERIFY(near(boardColour(student.view), kPageColours.at(1)));
    // One document: once it is taken, the store holds none.
    QCOMPARE(teacher.model->clearActiveDoc(), "D3");
    QVERIFY(teacher.model->isNullActiveDoc());
}

// Saves the window blank, with a page, upright and with a shared picture. Each step waits for its
// page to be on the board first, or the picture would show the state before it.
void TestDocumentWidget::screenshots()
{
    PresenterSide &teacher = openSide(m_teacher, kTeacher, SessionData::TeacherRole, QSize(1200, 700));
    QCOMPARE(saveShot(teacher.window.get(), "presenter_blank.png"), QString());

    serveDocument("D1", 3, QSize(1000, 1414));
    QVERIFY(showDocument(teacher, "D1"));
    QTRY_VERIFY(near(boardColour(teacher.view), kPageColours.at(0)));
    QCOMPARE(saveShot(teacher.window.get(), "presenter_page.png"), QString());

    QTest::mouseClick(teacher.view->findChild<OlmoDocumentOperate *>()->findChild<QPushButton *>("Rotate_Btn"),
                      Qt::LeftButton);
    QTRY_VERIFY(near(boardColour(teacher.view), kPageColours.at(0)));
    QCOMPARE(saveShot(teacher.window.get(), "presenter_whole_page.png"), QString());

    m_server->setReply("/pictures/p9.png", HttpReply::withBody("image/png", pngOf(QSize(800, 500), Qt::darkCyan)));
    // Read before showPicture, so the wait ends with the picture's own placing and not with that
    // of the document page.
    const int pages = teacher.parts.sync->pagesSet;
    teacher.view->showPicture(m_server->baseUrl() + "/pictures/p9.png");
    QVERIFY(waitForNewPage(teacher, pages));
    QCOMPARE(saveShot(teacher.window.get(), "presenter_picture.png"), QString());
}

// The widgets need a full QApplication, which this main creates before it runs the slots.
QTEST_MAIN(TestDocumentWidget)
#include "tst_documentwidget.moc"
