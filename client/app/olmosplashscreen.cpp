#include "olmosplashscreen.h"

#include "log/tavrolog.h"
#include "olmowebenginewidget.h"
#include "popupwarningwidget.h"
#include "system/machinecheck.h"
#include "system/tavrogetsysinfo.h"
#include "system/windowssysteminfo.h"
#include "util/screenscale.h"

#include <QEvent>
#include <QEventLoop>
#include <QPixmap>
#include <QSplashScreen>

OlmoSplashScreen::OlmoSplashScreen(tavroGetSysInfo *sysInfo)
    : m_sysInfo(sysInfo)
{
    const QPixmap picture = QPixmap(QStringLiteral(":/images/%1").arg(QStringLiteral("splash_s.png")))
                                .scaled(scaledQSize(QSize(680, 380)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_splashWindow = std::make_unique<QSplashScreen>(picture);
    m_splashWindow->setWindowFlag(Qt::WindowStaysOnTopHint);
    m_splashWindow->show();
    m_splashWindow->installEventFilter(this);
}

OlmoSplashScreen::~OlmoSplashScreen() = default;

void OlmoSplashScreen::showMessage(const QString &text)
{
    if (m_splashWindow)
        m_splashWindow->showMessage(text, Qt::AlignBottom | Qt::AlignRight, Qt::black);
}

bool OlmoSplashScreen::checkEnvironment()
{
    // The machine description only goes to the log; the check does not wait for it.
    auto *description = new WindowsSystemInfo(this);
    connect(description, &WindowsSystemInfo::signal_winSystemInfo, this, [](const QString &info) {
        TLOG_ACTION(QString(info).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    });
    description->start();

    if (!m_sysInfo)
        m_sysInfo = tavroGetSysInfo::instance();
    const MachineFacts facts {m_sysInfo->systemName(), m_sysInfo->totalMemoryMB(), m_sysInfo->availableMemoryMB(),
                              m_sysInfo->openGLVersionFlags(), m_sysInfo->diskFreeMB()};
    const MachineFinding finding = checkMachine(facts, SystemRules::forThisPlatform());
    if (finding.kind == MachineFinding::None)
        return false;
    const bool stop = askUser(finding);
    return finding.refusing || stop;
}

bool OlmoSplashScreen::askUser(const MachineFinding &finding)
{
    QEventLoop loop;
    auto *popup = new PopupWarningWidget(QStringLiteral("提示"), finding.text, finding.firstButton,
                                         finding.secondButton, m_splashWindow.get());
    popup->setColorStyle(PopupWarningWidget::OrangeStyle);
    popup->hideCloseButton();
    bool choice = true;
    auto answer = [&loop, &choice, popup](bool first) {
        choice = first;
        popup->close();
        popup->deleteLater();
        loop.quit();
    };
    connect(popup, &PopupWarningWidget::sigOkClicked, &loop, [answer] { answer(true); });
    connect(popup, &PopupWarningWidget::sigCancelClicked, &loop, [answer] { answer(false); });
    popup->show();
    m_question = &loop;
    loop.exec();
    m_question = nullptr;
    return choice;
}

void OlmoSplashScreen::onFinish(OlmoWebEngineWidget *widget)
{
    if (!m_splashWindow)
        return;
    m_splashWindow->finish(widget);
    m_splashWindow.release()->deleteLater();
    TLOG_INFO(QStringLiteral("splash closed over the loaded start page"));
}

bool OlmoSplashScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_splashWindow.get())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        event->ignore();
        return true;
    }
    // A picture closed while it asks (the session ends, say) takes the
    // question with it: nobody is left to answer, so start-up stops.
    if (event->type() == QEvent::Hide && m_question)
        m_question->quit();
    return QObject::eventFilter(watched, event);
}
