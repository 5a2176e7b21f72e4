// The classroom harness: opens the classroom window as the lobby would after a
// room entry, against the services named in a settings file, and lets a test
// drive it line by line.
//
//   classroomharness --role teacher|student --user ID --room ID [--mode 1|2]
//                    [--login NAME] [--nick NAME] --settings FILE
//
// Commands on stdin, one a line:
//   click NAME          clicks the window's widget of that object name
//                       ("PARENT/NAME" picks one inside the widget PARENT)
//   move NAME DX DY     drags that widget by DX, DY pixels
//   status              asks the service for the class status
//   clock               tells the class time label's text
//   shot FILE           saves a picture of the window as PNG
//   close               leaves the classroom; the harness ends
// State changes on stdout, one a line:
//   ready VIEW (the class of the document view's widget, or "none")
//   | clock TEXT | class status N | popup CLASS TEXTS | pushcard N | command M,A:PAYLOAD
//   | clicked NAME | moved NAME | shot FILE | closed | error TEXT
#include "agoracontroller.h"
#include "classroomparts.h"
#include "clientstartup.h"
#include "commandadapteragora.h"
#include "commandsubject.h"
#include "dopushcard.h"
#include "http/nyhttpapi.h"
#include "http/tavrohttpproxy.h"
#include "lessonwindowfactory.h"
#include "log/tavrolog.h"
#include "mainwindow.h"
#include "mainwindowform.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QTextStream>

#include <unistd.h>

namespace {

void say(const QString &line)
{
    static QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

// Reports every popup of the classroom as it shows, with its texts.
class PopupWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        static const QStringList watchedClasses {"PopupWarningWidget", "PopupImageWidget", "PushCardWidget",
                                                 "PopupInforWidget"};
        const QString className = QString::fromLatin1(watched->metaObject()->className());
        if (!watchedClasses.contains(className))
            return false;
        QStringList texts;
        for (QLabel *label : static_cast<QWidget *>(watched)->findChildren<QLabel *>())
            if (!label->text().isEmpty() && !label->isHidden())
                texts << label->text().simplified();
        say(QStringLiteral("popup %1 %2").arg(className, texts.join(QStringLiteral(" | "))));
        return false;
    }
};

QWidget *findWidget(QWidget *window, const QString &path)
{
    QWidget *scope = window;
    const QStringList names = path.split(QLatin1Char('/'));
    for (int i = 0; i < names.size() - 1 && scope; ++i)
        scope = scope->findChild<QWidget *>(names.at(i));
    if (!scope)
        return nullptr;
    // A visible one first: names repeat between the title bar and the popups.
    QWidget *hidden = nullptr;
    for (QWidget *widget : scope->findChildren<QWidget *>(names.last())) {
        if (widget->isVisible())
            return widget;
        hidden = widget;
    }
    return hidden;
}

class Harness : public QObject
{
public:
    explicit Harness(MainWindow *window)
        : m_window(window)
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Harness::readInput);
    }

private:
    void readInput()
    {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            m_notifier.setEnabled(false);
            run(QStringLiteral("close"));
            return;
        }
        m_pending.append(buffer, int(count));
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty())
                run(line);
        }
    }

    void run(const QString &line)
    {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (!m_window) {
            say(QStringLiteral("error the window is closed"));
            return;
        }
        if (command == QLatin1String("click") && words.size() == 2) {
            QWidget *widget = findWidget(m_window, words.at(1));
            if (!widget) {
                say(QStringLiteral("error no widget %1").arg(words.at(1)));
                return;
            }
            QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
            say(QStringLiteral("clicked %1").arg(words.at(1)));
        } else if (command == QLatin1String("move") && words.size() == 4) {
            QWidget *widget = findWidget(m_window, words.at(1));
            bool dxOk = false;
            bool dyOk = false;
            const QPoint by(words.at(2).toInt(&dxOk), words.at(3).toInt(&dyOk));
            if (!widget || !dxOk || !dyOk) {
                say(QStringLiteral("error cannot move %1").arg(words.at(1)));
                return;
            }
            const QPoint from = widget->rect().center();
            QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
            // A drag: the move carries the pressed button, which QTest's own
            // mouse move does not.
            QMouseEvent drag(QEvent::MouseMove, from + by, widget->mapToGlobal(from + by), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(widget, &drag);
            QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, from + by);
            say(QStringLiteral("moved %1").arg(words.at(1)));
        } else if (command == QLatin1String("clock")) {
            say(QStringLiteral("clock %1").arg(m_window->form().lblClassStatusTime->text()));
        } else if (command == QLatin1String("status")) {
            m_window->requestClassLiveStatus();
        } else if (command == QLatin1String("shot") && words.size() == 2) {
            if (m_window->grab().save(words.at(1), "PNG"))
                say(QStringLiteral("shot %1").arg(words.at(1)));
            else
                say(QStringLiteral("error cannot write %1").arg(words.at(1)));
        } else if (command == QLatin1String("close")) {
            m_window->onQuit();
        } else {
            say(QStringLiteral("error unknown command %1").arg(line));
        }
    }

    QPointer<MainWindow> m_window;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption role("role", "teacher or student", "role");
    const QCommandLineOption user("user", "the user id", "id");
    const QCommandLineOption room("room", "the room id", "id");
    const QCommandLineOption mode("mode", "1 live class, 2 mock class", "mode", "1");
    const QCommandLineOption login("login", "the login name", "name");
    const QCommandLineOption nick("nick", "the nick name", "name");
    const QCommandLineOption settings("settings", "the settings file with the service addresses", "file");
    parser.addOptions({role, user, room, mode, login, nick, settings});
    parser.process(application);
    const QString roleText = parser.value(role);
    const int modeValue = parser.value(mode).toInt();
    if ((roleText != "teacher" && roleText != "student") || parser.value(user).isEmpty() || parser.value(room).isEmpty()
        || (modeValue != LiveClass && modeValue != MockClass) || !QFile::exists(parser.value(settings))) {
        say(QStringLiteral("error usage: --role teacher|student --user ID --room ID [--mode 1|2] --settings FILE"));
        return 2;
    }

    // The services' addresses become the user's settings.
    const QString userSettings = userSettingsFile();
    QFile::remove(userSettings);
    if (!QFile::copy(parser.value(settings), userSettings)) {
        say(QStringLiteral("error cannot read %1").arg(parser.value(settings)));
        return 2;
    }
    TavroLog::instance()->start();
    initClientResources();
    installLessonTransports();

    auto *record = new SessionData;
    record->role = roleText == "teacher" ? SessionData::TeacherRole : SessionData::StudentRole;
    record->userId = parser.value(user);
    record->loginName = parser.value(login);
    record->nickName = parser.value(nick);
    record->roomId = parser.value(room);
    record->mode = modeValue;
    SessionInfo::instance()->setRoomData(record);
    nyHttpApi::setUserId(record->userId);

    PopupWatcher popups;
    application.installEventFilter(&popups);
    QObject::connect(TavroHttpProxy::instance(), &TavroHttpProxy::classStatus,
                     [](const QString &roomId, const QDateTime &, const QDateTime &, int status, int) {
                         if (roomId == SessionInfo::instance()->data()->roomId)
                             say(QStringLiteral("class status %1").arg(status));
                     });
    if (CommandAdapterAgora *adapter = CommandSubject::instance()->adapter())
        QObject::connect(adapter, &CommandAdapterAgora::sigCommandReceived,
                         [](uint module, uint action, const QString &payload) {
                             say(QStringLiteral("command %1,%2:%3").arg(module).arg(action).arg(payload));
                         });

    MainWindow *window = createClassroomWindow(nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &MainWindow::sigClose, &application, [] {
        say(QStringLiteral("closed"));
        QCoreApplication::quit();
    });
    QObject::connect(window, &QObject::destroyed, &application, [] { QCoreApplication::quit(); });
    // The check-in logic comes with the first class status; its state changes follow.
    QObject::connect(TavroHttpProxy::instance(), &TavroHttpProxy::classStatus, window, [window] {
        DoPushCard *pushCard = window->pushCard();
        if (!pushCard || pushCard->property("reported").toBool())
            return;
        pushCard->setProperty("reported", true);
        QObject::connect(pushCard, &DoPushCard::sigPushCardStatusChanged, window,
                         [](PushCardStatus status) { say(QStringLiteral("pushcard %1").arg(int(status))); });
    });
    window->resize(1280, 800);
    window->show();
    Harness harness(window);
    const QWidget *documentView = window->documentView() ? window->documentView()->widget() : nullptr;
    say(QStringLiteral("ready %1").arg(documentView ? documentView->metaObject()->className() : "none"));
    const int result = application.exec();
    // As the lobby window does: the engine ends before the program.
    AgoraController::releaseInstance();
    return result;
}
