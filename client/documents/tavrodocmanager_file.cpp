// The teacher's "currentFile.json": written after each page turn, read once
// when the class window opens.
#include "currentdocumentfile.h"
#include "documentinfomanager.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"
#include "util/fileutils.h"

#include <QFile>
#include <QFileInfo>

// The path depends on both user and room, so each pair has its own saved state. Without a session
// record it is empty, which save and load both take as nothing to do.
QString TavroDocManager::currentFilePath() const
{
    const SessionData *data = session();
    return data ? CurrentDocumentFile::path(appDataDir(), data->userId, data->roomId) : QString();
}

void TavroDocManager::save()
{
    const SessionData *data = session();
    // In a recording room nothing is written, so the file keeps the state of the last save made
    // elsewhere.
    if (!m_docInfoManager || !isTeacher() || data->mode == RecordingRoom)
        return;
    const QString path = currentFilePath();
    if (path.isEmpty())
        return;
    StoredDocumentState state;
    state.fileId = m_docInfoManager->activeDocFileId();
    state.currentPage = m_docInfoManager->activeDocPage();
    // The user's own id is stored because load compares it with the current user before applying
    // the state.
    state.teacherId = data->userId;
    state.mainPage = m_mainPanelPage;
    if (!saveDataToFile(path, CurrentDocumentFile::text(state))) {
        TLOG_ERROR(QStringLiteral("save doc to %1 failed.").arg(path));
        return;
    }
    TLOG_INFO(QStringLiteral("save doc id = %1,teacherid = %2,page = %3.")
                  .arg(state.fileId, state.teacherId)
                  .arg(state.currentPage));
}

void TavroDocManager::load()
{
    const QString path = currentFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TLOG_ERROR(QStringLiteral("load file %1 failed: %2.").arg(path, file.errorString()));
        return;
    }
    QString parseError;
    const std::optional<StoredDocumentState> state = CurrentDocumentFile::read(file.readAll(), &parseError);
    if (!state) {
        if (!parseError.isEmpty())
            TLOG_ERROR(QStringLiteral("load file %1 failed: %2.").arg(path, parseError));
        return;
    }
    const QString user = userId();
    // The empty check must stay: contains with an empty string is true for any text, so a missing
    // user would match every file.
    if (user.isEmpty() || !state->teacherId.contains(user) || !m_docInfoManager)
        return;
    // With no document saved, a board page that differs is enough: saved page 5 against current
    // page 0 sets 5, signals it and leaves the store alone.
    if (state->fileId.isEmpty() && state->mainPage != m_mainPanelPage) {
        // A page outside 0..19 becomes 0 here, so a file holding 25 opens page 0.
        setMainPanelPage(state->mainPage);
        emit sigShowMainPanelPage();
        return;
    }
    TLOG_INFO(QStringLiteral("set active document: fileId=%1,page = %2.").arg(state->fileId).arg(state->currentPage));
    setMainPanelPage(state->mainPage);
    m_docInfoManager->setActiveDoc(state->fileId, state->teacherId, state->currentPage);
}
