/*
 * Runs the client's update page from the version check to the start of the installer. Updater's
 * answer leads either to UpdateController, when it carries an update_config uri, or to a plain
 * installer download; both offer the update through showOffer. A downloaded installer is hashed on
 * a worker thread, and the install button is enabled once its MD5 matches. m_version carries the
 * answer from the check to the update click, so a check has to come before an update. Failures of
 * the controller's check wait for the start page before a popup tells of them.
 */
#include "appautoupdate.h"

#include "http/tavrohttp.h"
#include "lobbyresources.h"
#include "log/tavrolog.h"
#include "mytitlebar.h"
#include "notificationcenter.h"
#include "popupwarningwidget.h"
#include "processcontrol.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "system/clientversion.h"
#include "updatecontroller.h"
#include "updater.h"
#include "util/screenscale.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QLayout>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QUrl>
#include <QVersionNumber>
#include <QtConcurrent>

const QString AppAutoUpdate::kRecorderProgram = QStringLiteral("vqobs");

namespace {

// The %1 takes the UI font family through arg. The failed variants below are put on by
// showDownloadFailed and taken off again by on_btnRetryUpdate_clicked.
const QString kLabelStyle
    = QStringLiteral("QLabel{font-family:%1;font-size: 12px;font-weight:500;color:rgba(34,34,34,1);}");
const QString kFailedLabelStyle
    = QStringLiteral("QLabel{font-family:%1;font-size: 12px;font-weight:500;color:rgba(255,120,120,1);}");
const QString kBarStyle = QStringLiteral(
    "QProgressBar{background-color: rgba(238,238,238,1);height: 16px;border-radius:8px;}QProgressBar::chunk "
    "{background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(255,164,48,1), stop:1 "
    "rgba(255,137,46,1));border-radius:8px;}");
const QString kFailedBarStyle
    = QStringLiteral("QProgressBar{background-color: rgba(238,238,238,1);height: 16px;border-radius:8px;}"
                     "QProgressBar::chunk {background-color:rgba(255,120,120,1);border-radius:8px;}");
const QString kUpdatePanelStyle = QStringLiteral("QWidget#widget{border-image:url(:/newimages/newimages/%1.png);}");
const QString kGlint = QStringLiteral(":/newimages/newimages/glint_stu.png");
const QString kGlintComplete = QStringLiteral(":/newimages/newimages/glint_complete_stu.png");
const QString kGlintError = QStringLiteral(":/newimages/newimages/glint_error.png");
const QString kCheckingMovie = QStringLiteral(":/newimages/newimages/checking.gif");
const QString kUpToDate = QStringLiteral("当前已经是最新版本啦～");

const QString kUpdateNoteParagraph = QStringLiteral(
    "<p style=\" margin-top:0px; margin-bottom:10px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
    "text-indent:0px;\"><span style=\" font-family:'%1'; font-size:12px; color:#284441;\">%2</span></p>");
const QString kUpdateNoteDocument = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'SimSun'; font-size:9pt; font-weight:400; font-style:normal;\">\n"
    "%1</body></html>");

// Sizes below 1000 that are set are scaled; the larger bound goes first so
// that minimum and maximum never cross on the way.
void scaleWidgetSize(QWidget *widget)
{
    // Zero means no minimum was set, and Qt's default maximum of 16777215 means no limit; both
    // pass through unscaled.
    const auto scaled = [](int n) {
        return n != 0 && n < 1000 ? scaledWidth(n) : n;
    };
    const QSize min(scaled(widget->minimumWidth()), scaled(widget->minimumHeight()));
    const QSize max(scaled(widget->maximumWidth()), scaled(widget->maximumHeight()));
    // Scaling the design width 1440 tells whether sizes grow or shrink. With a factor of 1.5 a
    // widget fixed at 100 first gets the maximum 150, then the minimum 150; the other order would
    // leave it for a moment with a minimum above its maximum.
    if (scaledWidth(1440) >= 1440) {
        widget->setMaximumSize(max);
        widget->setMinimumSize(min);
    } else {
        widget->setMinimumSize(min);
        widget->setMaximumSize(max);
    }
}

// Scales the margins and the direct spacers. Nested layouts are not entered here: applyScreenScale
// passes in each named layout itself, and entering them too would scale their contents twice.
void scaleLayout(QLayout *layout)
{
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(scaledWidth(margins.left()), scaledWidth(margins.top()), scaledWidth(margins.right()),
                               scaledWidth(margins.bottom()));
    for (int i = 0; i < layout->count(); ++i) {
        if (QSpacerItem *spacer = layout->itemAt(i)->spacerItem())
            scaleSpacer(spacer);
    }
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// One failure popup at most in the whole process.
QPointer<PopupWarningWidget> &failedPopup()
{
    // The QPointer turns null when the popup is deleted, which lets a later failure show a new
    // one.
    static QPointer<PopupWarningWidget> popup;
    return popup;
}

// Whether the file's MD5 is the expected one (hex, any case); run on a worker.
bool fileMatchesDigest(const QString &path, const QString &expectedMd5)
{
    QFile file(path);
    QCryptographicHash md5(QCryptographicHash::Md5);
    // An answer without a digest fails before the file is even opened, so a missing MD5 counts as
    // a mismatch and not as a skipped check. addData is false when the file can't be read to its
    // end.
    if (expectedMd5.isEmpty() || !file.open(QIODevice::ReadOnly) || !md5.addData(&file))
        return false;
    return QString::fromLatin1(md5.result().toHex()).compare(expectedMd5.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

AppAutoUpdate::AppAutoUpdate(QWidget *parent, bool autoCheck, Environment environment)
    : QWidget(parent)
    , m_http(new TavroHttp(this))
    , m_autoCheck(autoCheck)
    , m_environment(std::move(environment))
{
    // A process control passed in stays the caller's. The one made here is owned by
    // m_ownProcessControl, and the environment merely points to it, so later code uses the same
    // pointer in both cases.
    if (!m_environment.processControl) {
        m_ownProcessControl = createProcessControl();
        m_environment.processControl = m_ownProcessControl.get();
    }
    // Hooks left empty get the application's real behaviour, so the callers further down invoke
    // them without testing for null.
    if (!m_environment.quit)
        m_environment.quit = [] {
            QCoreApplication::quit();
        };
    if (!m_environment.openUrl)
        m_environment.openUrl = [](const QUrl &url) {
            return QDesktopServices::openUrl(url);
        };
    if (m_environment.programPath.isEmpty())
        m_environment.programPath = QCoreApplication::applicationFilePath();

    ensureLobbyResources();
    // The form has to exist before applyScreenScale, which searches its widgets and layouts.
    m_form.setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    applyScreenScale();
    // Slots named on_object_signal are tied to the form by object name. Renaming a button or its
    // slot breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);

    m_form.btnRetryUpdate->hide();
    m_form.btnInstall->hide();
    m_form.stackedWidget->setCurrentWidget(m_form.page_check);
    m_form.wgtCheckTitle->setTitle(QStringLiteral("版本更新"));
    m_form.lbTipsText->setText(QStringLiteral("当前版本：%1").arg(ClientInfo::kVersion));
    connect(m_form.wgtCheckTitle, &MyTitlebar::sigCloseWidget, this, &AppAutoUpdate::slotCloseWidget);
    m_form.wgtChecking->hide();
    m_form.btnRetryCheck->hide();
    m_form.btnLatest->hide();
    m_form.btnCheck->show();

    deleteOldPackage();

    // Connected before the automatic check below, so that an error raised in its course is not
    // missed. The two signals may come in either order.
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_startPageLoadFinished, this, &AppAutoUpdate::onStartPageLoadFinished);
    connect(hub, &NotificationCenter::signal_appcastError, this, &AppAutoUpdate::onCheckUpdateFailed);

    if (m_autoCheck)
        on_btnCheck_clicked();

    m_form.barPercent->setStyleSheet(kBarStyle);
    m_form.lbLoadingPic->setPixmap(QPixmap(kGlint));
}

// Ends a running transfer so that its temporary file does not stay on the disk after the page is
// gone.
AppAutoUpdate::~AppAutoUpdate()
{
    stopDownload();
}

// Does nothing when no download runs, so callers need not test first. Afterwards m_download is
// null and a new transfer can start.
void AppAutoUpdate::stopDownload()
{
    if (!m_download)
        return;
    // Disconnected before the abort: the handler of downloadFinished would otherwise run for it,
    // clear m_download under this method and show a failure the user did not have.
    m_download->disconnect(this);
    m_download->abort();
    QFile::remove(m_download->tempFilePath());
    m_download->deleteLater();
    m_download = nullptr;
}

// A controller given in the environment wins over the process-wide instance. Connecting, checking
// and upgrading all go through here, so they reach the same object.
UpdateController *AppAutoUpdate::controller() const
{
    return m_environment.controller ? m_environment.controller : UpdateController::instance();
}

// To be called once for each form: it multiplies the sizes it finds, so a second call would scale
// sizes already scaled.
void AppAutoUpdate::applyScreenScale()
{
    m_form.lbPercent->setStyleSheet(kLabelStyle.arg(kUiFontFamily));
    m_form.barPercent->setStyleSheet(kBarStyle);
    m_form.widget->setStyleSheet(kUpdatePanelStyle.arg(QStringLiteral("vq_update_stu")));
    // Only widgets with a name of their own are scaled. Qt names internal helper widgets with a
    // qt_ prefix, and those keep the sizes Qt gives them.
    for (QWidget *child : m_form.stackedWidget->findChildren<QWidget *>()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))
            && !name.startsWith(QLatin1String("containerObj")))
            scaleWidgetSize(child);
    }
    for (QLayout *layout : findChildren<QLayout *>()) {
        if (!layout->objectName().isEmpty())
            scaleLayout(layout);
    }
}

// Covers the whole widget with black at an alpha of 102 out of 255, or 40 percent, so what lies
// behind shows through dimmed.
void AppAutoUpdate::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 102));
}

void AppAutoUpdate::deleteOldPackage()
{
    const QVersionNumber own = QVersionNumber::fromString(ClientInfo::kVersion);
    // Canonical paths resolve links and relative parts, so the running program is recognised
    // however its path was written.
    const QString self = QFileInfo(m_environment.programPath).canonicalFilePath();
    const QDir folder(installerDir());
    for (const QFileInfo &entry : folder.entryInfoList({QStringLiteral("Orbi*.exe")}, QDir::Files)) {
        const QString name = entry.fileName();
        // Eight fixed characters, the version, ".exe"; a version that does
        // not parse counts as older.
        const QVersionNumber version = QVersionNumber::fromString(name.mid(8, name.size() - 12));
        // Newer packages and the running program stay; a package of the client's own version goes
        // too. For "OrbiABCD1.2.3.exe", 17 characters long, mid(8, 5) gives "1.2.3": a client at
        // 1.2.3 or 1.2.4 deletes it, one at 1.2.2 keeps it.
        if (QVersionNumber::compare(version, own) > 0 || entry.canonicalFilePath() == self)
            continue;
        if (QFile::remove(entry.filePath()))
            TLOG_INFO(QStringLiteral("remove old installer package: %1").arg(name));
    }
}

// Makes one paragraph for each line. The two-argument arg fills both places in one pass, so a "%1"
// inside a note stays text and does not take up a later argument. An empty list gives a document
// with an empty body.
QString AppAutoUpdate::notesDocument(const QStringList &lines)
{
    QString paragraphs;
    for (const QString &line : lines)
        paragraphs += kUpdateNoteParagraph.arg(kUiFontFamily, line);
    return kUpdateNoteDocument.arg(paragraphs);
}

// Starts a check, whether from the button, the retry button or the constructor. The answer comes
// to onUpdaterGetNewVersion.
void AppAutoUpdate::on_btnCheck_clicked()
{
    if (!m_autoCheck) {
        // The animation is for checks the user started; an automatic one leaves m_movie null,
        // which is why the answer's handler tests it. It is created once and restarted on later
        // checks.
        if (!m_movie) {
            m_movie = new QMovie(kCheckingMovie, QByteArray(), this);
            m_movie->setScaledSize(QSize(13, 13));
            m_form.lbChecking->setMovie(m_movie);
        }
        m_movie->start();
    }
    m_form.btnRetryCheck->hide();
    m_form.btnLatest->hide();
    m_form.btnCheck->hide();
    m_form.wgtChecking->show();
    m_form.lbChecking->show();
    m_form.stackedWidget->setCurrentWidget(m_form.page_check);
    // The updater is kept between retries, so its signal is connected once for each updater made.
    // closePage deletes it, and the next check makes another.
    if (!m_updater) {
        m_updater = new Updater(this);
        connect(m_updater, &Updater::onGetNewVersion, this, &AppAutoUpdate::onUpdaterGetNewVersion);
    }
    m_updater->getNewVersion();
}

void AppAutoUpdate::on_btnRetryCheck_clicked()
{
    on_btnCheck_clicked();
}

// Sorts the answer into four outcomes: failed, handed to the controller, up to date, or offered as
// an installer. The controller's own verdict arrives later in onCheckUpdateResult.
void AppAutoUpdate::onUpdaterGetNewVersion(bool isSuccess, const QString &errorMessage, const VersionEntity &newVersion)
{
    if (m_movie)
        m_movie->stop();
    if (!isSuccess) {
        TLOG_ERROR(QStringLiteral("installer check failed: %1").arg(errorMessage));
        showCheckFailed();
        return;
    }
    m_version = newVersion;
    if (!m_version.update_config.uri.isEmpty()) {
        UpdateController *updates = controller();
        // A repeated check passes here again. Without the disconnect each pass would add a
        // connection, and one result would be handled several times.
        disconnect(updates, &UpdateController::signal_checkUpdateResult, this, &AppAutoUpdate::onCheckUpdateResult);
        connect(updates, &UpdateController::signal_checkUpdateResult, this, &AppAutoUpdate::onCheckUpdateResult);
        updates->setUpdateParams(m_version.update_config.uri, ClientInfo::kVersion, TavroLog::instance()->logDir(),
                                 m_autoCheck ? 0 : 1, 1, 0);
        // A check that can't start is reported through the hub as an appcast error, which
        // onCheckUpdateFailed listens for.
        if (!updates->startCheckUpdate())
            emit NotificationCenter::instance()->signal_appcastError();
        return;
    }
    const QString own = ClientInfo::kVersion;
    const QString offered = m_version.version;
    // An offer must be newer and have as many dotted parts as the client's version. At 2.1.0,
    // 2.1.1 is offered, while 2.2 is newer but has two parts instead of three and counts as up to
    // date, as does an empty version.
    if (offered.isEmpty()
        || QVersionNumber::compare(QVersionNumber::fromString(own), QVersionNumber::fromString(offered)) >= 0
        || offered.split(QLatin1Char('.')).size() != own.split(QLatin1Char('.')).size()) {
        showUpToDate();
        return;
    }
    // The installer is saved under this name and later started: a name from
    // the service that is not a bare file name fails the check.
    if (!Updater::isBareFileName(m_version.file_name)) {
        TLOG_ERROR(QStringLiteral("installer refused, not a plain file name: %1").arg(m_version.file_name));
        showCheckFailed();
        return;
    }
    showOffer(m_version.update_notes, m_version.force_update);
}

void AppAutoUpdate::onCheckUpdateResult(const UpdateInfo &updateInfo)
{
    if (!updateInfo.needUpdate) {
        showUpToDate();
        return;
    }
    // Only the version is replaced. The update_config uri stays in m_version, and by it
    // on_btnUpdate_clicked knows to use the controller instead of a download.
    m_version.version = updateInfo.targetVersion;
    showOffer(updateInfo.updateInfoContent.split(QStringLiteral("\r\n")), updateInfo.isForceUpdate);
}

// The check page shows one state at a time: this method and showUpToDate each hide the controls of
// the other states before showing their own.
void AppAutoUpdate::showCheckFailed()
{
    m_form.lbTipsText->setText(QStringLiteral("检查更新失败，请重试"));
    m_form.wgtChecking->hide();
    m_form.btnLatest->hide();
    m_form.btnCheck->hide();
    m_form.btnRetryCheck->show();
}

void AppAutoUpdate::showUpToDate()
{
    m_form.lbTipsText->setText(kUpToDate);
    m_form.wgtChecking->hide();
    m_form.btnRetryCheck->hide();
    m_form.btnCheck->hide();
    m_form.btnLatest->show();
}

// Both update routes end here. A forced update hides the ignore button, and the install and retry
// buttons left from an earlier attempt are hidden as well.
void AppAutoUpdate::showOffer(const QStringList &notes, bool force)
{
    m_form.stackedWidget->setCurrentWidget(m_form.page_update);
    m_form.stackedWidget_bottom->setCurrentWidget(m_form.page_normal);
    m_form.stackedWidget_update->setCurrentWidget(m_form.page_updateTips);
    m_form.lbUpdateTips->setText(notesDocument(notes));
    m_form.btnIgnore->setVisible(!force);
    m_form.btnUpdate->show();
    m_form.btnInstall->hide();
    m_form.btnRetryUpdate->hide();
    // Emitted last, when the page is complete for whoever shows it in response.
    emit sigGetNewVersion();
}

void AppAutoUpdate::on_btnUpdate_clicked()
{
    // The controller's route has no download on this page: the client quits once the upgrade has
    // started, or the failure popup comes up.
    if (!m_version.update_config.uri.isEmpty()) {
        if (controller()->startUpgrade())
            stopRecorderAndQuit();
        else
            showAutoUpdateFailedPopup();
        return;
    }
    // A transfer still running from an earlier click is dropped, so that m_download stands for one
    // reply at a time.
    stopDownload();
    // Holds the bare file name, not a path; installerDir() is put in front where the file is used
    // here. onUpdaterGetNewVersion has checked the name before offering it.
    m_installerPath = m_version.file_name;
    m_download = m_http->download(m_version.uri, installerDir() + QLatin1Char('/') + m_installerPath, -1, 0);
    nyReply *reply = m_download;
    connect(reply, &nyReply::downloadProgress, this, &AppAutoUpdate::onDownloaderProgress);
    // The reply is captured itself, since m_download is cleared inside. Clearing it before
    // onDownloaderFinished keeps a later stopDownload from touching a reply already due for
    // deletion.
    connect(reply, &nyReply::downloadFinished, this, [this, reply](bool isSuccess, int, const QString &error) {
        // A failed transfer leaves its partial body behind.
        if (!isSuccess)
            QFile::remove(reply->tempFilePath());
        reply->deleteLater();
        m_download = nullptr;
        onDownloaderFinished(isSuccess, error);
    });
    TLOG_ACTION(QStringLiteral("Click Download Button of Update Page"));
    emit sigClickedUpdate();

    m_form.stackedWidget->setCurrentWidget(m_form.page_update);
    m_form.stackedWidget_bottom->setCurrentWidget(m_form.page_normal);
    m_form.stackedWidget_update->setCurrentWidget(m_form.page_updating);
    // Visible but disabled while the download runs; onInstallerChecked enables it.
    m_form.btnInstall->setEnabled(false);
    m_form.btnInstall->show();
    m_form.btnUpdate->hide();
    m_form.btnRetryUpdate->hide();
    m_form.barPercent->setRange(0, 100);
    // The bar starts at 7, the value onDownloaderProgress gives for zero bytes, so the first
    // progress report does not make it jump back.
    m_form.barPercent->setValue(7);
    m_form.lbPercent->setText(QStringLiteral("0%"));
}

void AppAutoUpdate::onDownloaderProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // The total is zero or negative when the size is not known. Returning keeps the last values
    // and avoids a division by zero.
    if (bytesTotal <= 0)
        return;
    // The transfer fills the 93 steps above the initial 7. At 50 of 100 bytes the bar stands at 50
    // * 93 / 100 + 7 = 53 while the label says 50%, and both end at 100. Multiplying first
    // matters: in whole numbers 50 / 100 would be 0 until the end.
    m_form.barPercent->setValue(int(bytesReceived * 93 / bytesTotal + 7));
    m_form.lbPercent->setText(QStringLiteral("%1%").arg(bytesReceived * 100 / bytesTotal));
}

void AppAutoUpdate::onDownloaderFinished(bool isSuccess, const QString &error)
{
    m_form.btnUpdate->hide();
    const QString path = installerDir() + QLatin1Char('/') + m_installerPath;
    if (isSuccess) {
        // An installer is large: it is hashed on a worker while the page keeps running.
        auto *check = new QFutureWatcher<bool>(this);
        // The path is captured, so the result is applied to the file that was hashed even if
        // m_installerPath changes meanwhile. The watcher belongs to the page, and no result
        // arrives once the page is destroyed.
        connect(check, &QFutureWatcher<bool>::finished, this, [this, check, path] {
            // The deletion waits for the event loop, so result() can still be read on the next
            // line.
            check->deleteLater();
            onInstallerChecked(path, check->result());
        });
        // The worker gets copies of the path and the digest and touches no member of the page.
        check->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), fileMatchesDigest, path, m_version.md5));
        return;
    }
    showDownloadFailed(error);
}

// Back on the page's thread with the verdict of fileMatchesDigest. A match is what enables the
// install button; a file that could not be read arrives here as a mismatch.
void AppAutoUpdate::onInstallerChecked(const QString &path, bool matches)
{
    if (!matches) {
        // Never leave a file behind that the install button could start.
        QFile::remove(path);
        showDownloadFailed(QStringLiteral("installer md5 does not match the answer: %1").arg(m_installerPath));
        return;
    }
    m_form.lbLoadingPic->setPixmap(QPixmap(kGlintComplete));
    m_form.barPercent->setValue(100);
    m_form.lbPercent->setText(QStringLiteral("100%"));
    m_form.stackedWidget->setCurrentWidget(m_form.page_update);
    m_form.stackedWidget_bottom->setCurrentWidget(m_form.page_normal);
    m_form.stackedWidget_update->setCurrentWidget(m_form.page_updating);
    m_form.lbLoadingText->setText(QStringLiteral("Orbi施展完毕"));
    m_form.btnRetryUpdate->hide();
    m_form.btnInstall->show();
    m_form.btnInstall->setEnabled(true);
}

// Takes failed transfers and failed digest checks alike. The error text goes to the log only, the
// page shows a fixed message, and the retry button replaces the install button.
void AppAutoUpdate::showDownloadFailed(const QString &error)
{
    TLOG_ERROR(QStringLiteral("onDownloaderFinished: %1").arg(error));
    m_form.lbLoadingPic->setPixmap(QPixmap(kGlintError));
    m_form.lbPercent->setText(QStringLiteral("安装失败"));
    m_form.lbPercent->setStyleSheet(kFailedLabelStyle.arg(kUiFontFamily));
    m_form.lbLoadingText->setText(QStringLiteral("哎呀，似乎出现了一些错误…"));
    m_form.barPercent->setStyleSheet(kFailedBarStyle);
    m_form.btnRetryUpdate->show();
    m_form.btnInstall->hide();
}

// Takes back the pictures, texts and failure colours of showDownloadFailed before starting again,
// because on_btnUpdate_clicked resets values and buttons but no styles.
void AppAutoUpdate::on_btnRetryUpdate_clicked()
{
    m_form.barPercent->setStyleSheet(kBarStyle);
    m_form.lbLoadingPic->setPixmap(QPixmap(kGlint));
    m_form.lbPercent->setText(QStringLiteral("0%"));
    m_form.lbPercent->setStyleSheet(kLabelStyle.arg(kUiFontFamily));
    m_form.lbLoadingText->setText(QStringLiteral("施展Orbi中…"));
    on_btnUpdate_clicked();
}

void AppAutoUpdate::on_btnInstall_clicked()
{
    TLOG_ACTION(QStringLiteral("Click Install Button of Update Page"));
    // When the installer does not start, the client keeps running and only the page closes. The
    // default quit merely asks the event loop to end, so closePage runs after it too.
    if (Updater::startInstaller(m_installerPath, QStringList()))
        m_environment.quit();
    closePage();
}

void AppAutoUpdate::on_btnLatest_clicked()
{
    closePage();
}

void AppAutoUpdate::on_btnIgnore_clicked()
{
    // Ignoring the update also gives up a transfer in progress, together with its temporary file.
    stopDownload();
    closePage();
}

void AppAutoUpdate::slotCloseWidget()
{
    closePage();
}

// The updater is deleted at once, and with it the connection for an answer still on its way. It
// must therefore not be called from a slot that the updater's own signal is running.
void AppAutoUpdate::closePage()
{
    delete m_updater;
    m_updater = nullptr;
    close();
}

// Either this or onStartPageLoadFinished comes second, and the second one decides on the popup.
// Each disconnects itself on its first call, so later signals of the same kind are ignored.
void AppAutoUpdate::onCheckUpdateFailed()
{
    TLOG_INFO(QStringLiteral("onCheckUpdateFailed"));
    disconnect(NotificationCenter::instance(), &NotificationCenter::signal_appcastError, this,
               &AppAutoUpdate::onCheckUpdateFailed);
    m_checkFailed = true;
    if (m_startPageLoaded)
        maybeShowFailedPopup();
}

void AppAutoUpdate::onStartPageLoadFinished()
{
    TLOG_INFO(QStringLiteral("onStartPageLoadFinished"));
    disconnect(NotificationCenter::instance(), &NotificationCenter::signal_startPageLoadFinished, this,
               &AppAutoUpdate::onStartPageLoadFinished);
    m_startPageLoaded = true;
    if (m_checkFailed)
        maybeShowFailedPopup();
}

// The popup comes only if the answer named a version newer than the client's. Without an answer
// the version is empty, parses to a null version number, ranks below the client's and shows
// nothing.
void AppAutoUpdate::maybeShowFailedPopup()
{
    if (QVersionNumber::compare(QVersionNumber::fromString(m_version.update_config.version),
                                QVersionNumber::fromString(ClientInfo::kVersion))
        > 0)
        showAutoUpdateFailedPopup();
}

void AppAutoUpdate::showAutoUpdateFailedPopup()
{
    // Taken by reference, so the assignment below sets the shared pointer. While a popup exists,
    // further failures add no second one, even from another page.
    QPointer<PopupWarningWidget> &popup = failedPopup();
    if (popup)
        return;
    popup = new PopupWarningWidget(QStringLiteral("更新异常"),
                                   QStringLiteral("很抱歉，自动更新失败，请点击“手动更新”去下载最新版本安装包！"),
                                   QStringLiteral("手动更新"), parentWidget());
    popup->setColorStyle(PopupWarningWidget::OrangeStyle);
    popup->hideCloseButton();
    connect(popup, &PopupWarningWidget::sigOkClicked, this, &AppAutoUpdate::openManualDownload);
    popup->show();
}

void AppAutoUpdate::openManualDownload()
{
    // The popup is the sender of the signal being handled, so it is deleted later and not in the
    // middle of its own emission.
    if (PopupWarningWidget *popup = failedPopup())
        popup->deleteLater();
    const QUrl url(
        readSetting(appSettingsFile(), QStringLiteral("update"), QStringLiteral("clientDownloadUrl")).toString());
    // The address comes from a settings file: only a web page is opened.
    if (isWebAddress(url))
        m_environment.openUrl(url);
    else
        TLOG_ERROR(QStringLiteral("manual download address refused: %1").arg(url.toString()));
    // The client quits even when the address was refused.
    stopRecorderAndQuit();
}

// The recorder is ended by its program name before the quit is requested, for the controller's
// upgrade and for the manual download alike.
void AppAutoUpdate::stopRecorderAndQuit()
{
    m_environment.processControl->killProcessByName(kRecorderProgram);
    m_environment.quit();
}
