/*
 * Stands between the document store, the whiteboard's main panel and the peer. Queries go to the
 * store, but m_mainPanelShown hides its document, so that most of them answer as if none were
 * open. Commands from the peer arrive as JSON in playTo or openByFileIdAndPlayTo, pass
 * analysisCommands and end in setActiveDocument or setActiveDocPage; activeDocJson writes the same
 * keys for the way out. Most senders act only for a teacher. The store's signals are passed on as
 * this class's own.
 */
#include "tavrodocmanager.h"

#include "commandadapterholder.h"
#include "commandsender.h"
#include "documentinfomanager.h"
#include "downloadfactory.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace {

// A function-local static exists from its first use on, so both instance and the clean-up routine
// can reach it without depending on the order of static initialisation.
std::unique_ptr<TavroDocManager> &processManager()
{
    static std::unique_ptr<TavroDocManager> manager;
    return manager;
}

// Gone with the application object, while the network objects it holds can
// still be torn down cleanly.
void releaseProcessManager()
{
    processManager().reset();
}

// The whiteboard's blank boards, which name no document.
bool isBoardName(const QString &fileId)
{
    return fileId == QLatin1String("MINIPANEL") || fileId == QLatin1String("MAINPANEL");
}

} // namespace

// Builds the manager on first use. There is no lock around the check and the creation, so first
// calls must not race.
TavroDocManager *TavroDocManager::instance()
{
    std::unique_ptr<TavroDocManager> &manager = processManager();
    if (!manager) {
        SessionInfo *session = SessionInfo::instance();
        manager = std::make_unique<TavroDocManager>(
            session, std::make_unique<CommandSender>(session, CommandAdapterHolder::instance()->adapter()),
            new DocumentInfoManager(DownloadFactory::installed()));
        // Registered only when a manager is made; Qt runs the routine while the application object
        // is being destroyed, earlier than the static pointer's own destruction.
        qAddPostRoutine(releaseProcessManager);
    }
    return manager.get();
}

// Takes ownership of the sender and, by making it a child, of the store. Either may be null: the
// methods that use them check first and then do nothing or give a neutral answer.
TavroDocManager::TavroDocManager(SessionInfo *session, std::unique_ptr<CommandSender> sender,
                                 DocumentInfoManager *store, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_serviceClient(new TavroHttp(this))
    , m_docInfoManager(store)
    , m_commandSender(std::move(sender))
{
    // Registered by name so that these types can also be carried by queued signal connections.
    qRegisterMetaType<TavroDocListInfo>("TavroDocListInfo");
    qRegisterMetaType<QList<TavroDocListInfo>>("QList<TavroDocListInfo>");
    if (!m_docInfoManager)
        return;
    m_docInfoManager->setParent(this);
    connect(m_docInfoManager, &DocumentInfoManager::sigConvertDocStatus, this,
            &TavroDocManager::slotOnConvertDocStatus);
    connect(m_docInfoManager, &DocumentInfoManager::sigChangeActiveDoc, this, &TavroDocManager::slotOnChangeActiveDoc);
    connect(m_docInfoManager, &DocumentInfoManager::sigDownActivePageResult, this,
            &TavroDocManager::sigDownActivePageResult);
    connect(m_docInfoManager, &DocumentInfoManager::sigDownPageResult, this, &TavroDocManager::sigDownPageResult);
}

TavroDocManager::~TavroDocManager() = default;

// Null without a session object or without session data, which isTeacher and userId turn into
// false and an empty text.
const SessionData *TavroDocManager::session() const
{
    return m_session ? m_session->data() : nullptr;
}

bool TavroDocManager::isTeacher() const
{
    const SessionData *data = session();
    return data && data->isTeacher();
}

QString TavroDocManager::userId() const
{
    const SessionData *data = session();
    return data ? data->userId : QString();
}

// True also while the main panel covers a document that the store still holds, so it does not
// prove that the store is empty.
bool TavroDocManager::isNullActiveDoc() const
{
    return !m_docInfoManager || m_mainPanelShown || m_docInfoManager->isNullActiveDoc();
}

QString TavroDocManager::activeDocFileId() const
{
    if (!m_docInfoManager || m_mainPanelShown)
        return QString();
    return m_docInfoManager->activeDocFileId();
}

// Unlike activeDocFileId, this looks past the main panel and names the document the store holds
// behind it.
QString TavroDocManager::storedDocFileId() const
{
    return m_docInfoManager ? m_docInfoManager->activeDocFileId() : QString();
}

QString TavroDocManager::convertedDocFileId() const
{
    if (!m_docInfoManager || m_docInfoManager->activeDocConvertStatus() != ConvertConverted)
        return QString();
    // Goes through activeDocFileId, so a converted document covered by the main panel gives an
    // empty text too.
    return activeDocFileId();
}

// Three answers: -1 without a store, the main panel's page when no document is in view, otherwise
// the document's page. activePageCount makes the same choice, so the two always describe the same
// thing.
int TavroDocManager::activePage() const
{
    if (!m_docInfoManager)
        return -1;
    return isNullActiveDoc() ? m_mainPanelPage : m_docInfoManager->activeDocPage();
}

int TavroDocManager::activePageCount() const
{
    if (!m_docInfoManager)
        return -1;
    return isNullActiveDoc() ? kMainPanelPages : m_docInfoManager->activeDocPageCount();
}

int TavroDocManager::activeDocConvertStatus() const
{
    return m_docInfoManager ? int(m_docInfoManager->activeDocConvertStatus()) : 0;
}

QSize TavroDocManager::activePageSize() const
{
    if (!m_docInfoManager || m_mainPanelShown)
        return QSize(0, 0);
    return m_docInfoManager->activeDocImageSize();
}

bool TavroDocManager::isActiveDocFileId(const QString &fileId) const
{
    return m_docInfoManager && !m_mainPanelShown && m_docInfoManager->isActiveDocFileId(fileId);
}

QString TavroDocManager::getDocPagePath(int page, const QString &fileId) const
{
    return m_docInfoManager ? m_docInfoManager->getDocPagePath(page, fileId) : QString();
}

QString TavroDocManager::getDocPageUrl(int page, const QString &fileId) const
{
    return m_docInfoManager ? m_docInfoManager->getDocPageUrl(page, fileId) : QString();
}

bool TavroDocManager::setDocPageUrl(int page, const QString &url, const QString &fileId)
{
    return m_docInfoManager && m_docInfoManager->setDocPageUrl(page, url, fileId);
}

// Describes the stored document and its stored page even while the main panel is shown, so the
// peer learns what is held behind it. The user's own id is sent as teacherId, which fits because
// sendActiveDocInfo and sendActiveDocPage check for a teacher first.
QString TavroDocManager::activeDocJson() const
{
    const QJsonObject state {
        {QStringLiteral("fileId"), storedDocFileId()},
        {QStringLiteral("teacherId"), userId()},
        {QStringLiteral("currentPage"), m_docInfoManager ? m_docInfoManager->activeDocPage() : -1},
    };
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Indented));
}

// Opens a document, or brings back the one already held. For the held one the page is changed only
// if it differs, and sigRestorActiveDoc tells the view to show it again; another document is
// handed to the store, whose sigChangeActiveDoc is passed on. The result is false only without a
// store.
bool TavroDocManager::setActiveDocument(const QString &fileId, const QString &teacherId, int page)
{
    if (!m_docInfoManager)
        return false;
    TLOG_INFO(QStringLiteral("set active document: fileId=%1, page=%2, teacherId = %3.")
                  .arg(fileId)
                  .arg(page)
                  .arg(teacherId));
    // Must come before the page comparison: with the flag still set, activePage would return the
    // main panel's page instead of the document's.
    m_mainPanelShown = false;
    if (m_docInfoManager->isActiveDocFileId(fileId)) {
        if (activePage() != page)
            setActiveDocPage(page, fileId);
        emit sigRestorActiveDoc();
    } else {
        m_docInfoManager->setActiveDoc(fileId, teacherId, page);
    }
    return true;
}

// True says only that there is a store and it was told; it says nothing about whether the page
// could be loaded.
bool TavroDocManager::setActiveDocPage(int page, const QString &fileId)
{
    if (!m_docInfoManager)
        return false;
    TLOG_INFO(QStringLiteral("set active doc page = %1.").arg(page));
    m_docInfoManager->setActiveDocPage(page, fileId);
    return true;
}

void TavroDocManager::downActiveDocPage(int page, const QString &fileId)
{
    if (!m_docInfoManager)
        return;
    TLOG_INFO(QStringLiteral("down active doc page = %1.").arg(page));
    m_docInfoManager->downDocPage(page, fileId);
}

QString TavroDocManager::clearActiveDoc()
{
    if (!m_docInfoManager)
        return QString();
    const QString fileId = m_docInfoManager->clearActiveDoc();
    TLOG_INFO(QStringLiteral("clear active doc fileid = %1.").arg(fileId));
    return fileId;
}

// Valid pages run from 0 to kMainPanelPages - 1. Anything outside falls back to the first page and
// is not clamped to the nearest, so kMainPanelPages itself gives 0.
void TavroDocManager::setMainPanelPage(const int &page)
{
    if (page < 0 || page >= kMainPanelPages) {
        m_mainPanelPage = 0;
        return;
    }
    m_mainPanelPage = page;
    TLOG_INFO(QStringLiteral("set mainPanel page = %1.").arg(page));
}

// Besides clearing the stored document, resets the main panel state, which clearActiveDoc alone
// leaves as it was.
void TavroDocManager::quit()
{
    TLOG_INFO(QStringLiteral("quit."));
    clearActiveDoc();
    m_mainPanelShown = false;
    m_mainPanelPage = 0;
}

// Reads fileId, teacherId and currentPage from a peer's JSON. The results are written as they are
// found, so a payload without teacherId returns false with fileId and page already changed;
// callers must use them only after true.
bool TavroDocManager::analysisCommands(const QString &payload, QString &fileId, QString &teacherId, int &page)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        TLOG_ERROR(QStringLiteral("Invalid response:%1.").arg(error.errorString()));
        return false;
    }
    const QJsonObject state = document.object();
    // Only the key has to be present: an empty fileId is passed on to the caller.
    if (!state.contains(QStringLiteral("fileId")))
        return false;
    fileId = state.value(QStringLiteral("fileId")).toString();
    if (isBoardName(fileId)) {
        TLOG_INFO(QStringLiteral("analysis commands fileid = MINIPANEL or fileid = MAINPANEL."));
        return false;
    }
    // A missing currentPage keeps the value the caller put in, which is 0 in both callers here.
    if (state.contains(QStringLiteral("currentPage")))
        page = jsonIntOr(state.value(QStringLiteral("currentPage")), page);
    TLOG_INFO(QStringLiteral("fileId=%1,currentPage=%2").arg(fileId).arg(page));
    if (!state.contains(QStringLiteral("teacherId")))
        return false;
    teacherId = state.value(QStringLiteral("teacherId")).toString();
    return true;
}

// True only when the document is already in view and just its page was changed. With a in view, a
// payload for a at page 3 turns to page 3 and returns true; a payload for b opens b and returns
// false, the same answer as for an unusable payload.
bool TavroDocManager::playTo(const QString &payload)
{
    TLOG_INFO(QStringLiteral("play to doc fileid command = %1.").arg(payload));
    QString fileId;
    QString teacherId;
    int page = 0;
    if (!analysisCommands(payload, fileId, teacherId, page))
        return false;
    // A document covered by the main panel does not count as in view; it takes the path below,
    // where setActiveDocument uncovers it.
    if (m_docInfoManager && !m_mainPanelShown && m_docInfoManager->isActiveDocFileId(fileId))
        return setActiveDocPage(page, fileId);
    // The page shows once the new document's page is downloaded.
    setActiveDocument(fileId, teacherId, page);
    return false;
}

// Returns the id of the document now set, or an empty text when the payload is unusable or there
// is no store.
QString TavroDocManager::openByFileIdAndPlayTo(const QString &payload)
{
    TLOG_INFO(QStringLiteral("open doc playto active command = %1.").arg(payload));
    QString fileId;
    QString teacherId;
    int page = 0;
    // The order matters: && runs the parsing first, which fills the arguments that
    // setActiveDocument then takes.
    if (analysisCommands(payload, fileId, teacherId, page) && setActiveDocument(fileId, teacherId, page))
        return fileId;
    return QString();
}

// The common way out for document commands; without a sender the command is dropped silently.
void TavroDocManager::send(int action, const QString &payload)
{
    if (m_commandSender)
        m_commandSender->send(kModuleDocument, action, payload);
}

void TavroDocManager::sendActiveDocInfo()
{
    if (!m_commandSender || !isTeacher())
        return;
    if (!m_docInfoManager || m_mainPanelShown || m_docInfoManager->isNullActiveDoc()) {
        // Tells the peer which document is held, or that there is none.
        send(25, activeDocJson());
        return;
    }
    // A document still converting, or failed, is not announced.
    if (m_docInfoManager->activeDocConvertStatus() != ConvertConverted)
        return;
    TLOG_INFO(QStringLiteral("send active doc."));
    send(25, activeDocJson());
}

void TavroDocManager::sendActiveDocPage()
{
    if (!isTeacher())
        return;
    TLOG_INFO(QStringLiteral("send active doc page."));
    send(24, activeDocJson());
}

// The payload is just the flag, "1" or "0"; the file id appears in the log and is not sent.
void TavroDocManager::sendCloseDocCommands(bool isclean)
{
    if (!isTeacher())
        return;
    TLOG_INFO(QStringLiteral("send close doc fileid = %1,isclean = %2.").arg(activeDocFileId()).arg(int(isclean)));
    send(27, isclean ? QStringLiteral("1") : QStringLiteral("0"));
}

void TavroDocManager::sendRestorDocCommands()
{
    if (!isTeacher())
        return;
    TLOG_INFO(QStringLiteral("send restor doc fileid = %1").arg(activeDocFileId()));
    send(28, QString());
}

void TavroDocManager::sendRotate(bool rotated)
{
    if (isTeacher())
        send(29, rotated ? QStringLiteral("1") : QStringLiteral("0"));
}

void TavroDocManager::sendScrollRatio(double ratio)
{
    // Without an L in the place marker Qt formats in the C locale, so 0.25 goes out as "0.25" with
    // a point whatever the machine's language.
    if (isTeacher())
        send(21, QStringLiteral("%1").arg(ratio));
}

void TavroDocManager::sendMainPanelPage(int page)
{
    if (isTeacher())
        send(31, QString::number(page));
}

// The reverse of the other role checks: only someone who is not the teacher asks. isTeacher is
// also false without a session, hence the second condition.
void TavroDocManager::requestScrollRatio()
{
    if (!isTeacher() && session())
        send(30, QString());
}

// Open to either role, unlike the other requests and announcements here.
void TavroDocManager::requestRemoteStatus(bool askHistory)
{
    send(26, QString());
    // The whiteboard's draw-history question goes with it.
    if (askHistory && m_commandSender)
        m_commandSender->send(64, 1, QString());
}

// Adds a log entry on the way and passes the values on unchanged; the page results need no entry
// and are wired signal to signal in the constructor.
void TavroDocManager::slotOnConvertDocStatus(const QString &fileId, ConvertStatus status, const QString &error,
                                             int total, int page)
{
    TLOG_INFO(QStringLiteral("convert doc fileid = %1,status = %2,error = %3,total = %4,page = %5.")
                  .arg(fileId)
                  .arg(int(status))
                  .arg(error)
                  .arg(total)
                  .arg(page));
    emit sigConvertDocStatus(fileId, status, error, total, page);
}

// Runs for a change of document in the store; bringing back the held one is announced by
// sigRestorActiveDoc from setActiveDocument instead.
void TavroDocManager::slotOnChangeActiveDoc(const QString &old_fileId, const QString &new_fileId)
{
    TLOG_INFO(QStringLiteral("change active doc old = %1,new = %2.").arg(old_fileId, new_fileId));
    emit sigChangeActiveDoc(old_fileId, new_fileId);
}
