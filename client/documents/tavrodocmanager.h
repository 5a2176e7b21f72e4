#pragma once

#include "commandsender.h"
#include "convertstatus.h"
#include "tavrodoclistinfo.h"

#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

class DocumentInfoManager;
class SessionInfo;
struct SessionData;
class TavroHttp;

// The client's model of the courseware in the class window: which document
// is shown (or the blank main-panel board of 20 pages, and on which page),
// the document commands of module 32 formed, sent and read back, the
// teacher's last state in "currentFile.json", and the document library's
// list and upload requests. GUI thread only.
//
// Display states: no document (store empty), document shown (store holds
// one, main panel not shown), document held (store holds one, main panel
// shown; the document can be restored).
class TavroDocManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMainPanelPages = 20;
    static constexpr int kModuleDocument = 32;

    // The program's one manager, made on first use; for the edge only.
    static TavroDocManager *instance();

    // The store becomes a Qt child; the sender is owned. Either may be null,
    // and the session's record may be missing: the model then answers its
    // empty values and sends nothing.
    TavroDocManager(SessionInfo *session, std::unique_ptr<CommandSender> sender, DocumentInfoManager *store,
                    QObject *parent = nullptr);
    ~TavroDocManager() override;

    DocumentInfoManager *store() const { return m_docInfoManager; }

    // Queries.
    bool isNullActiveDoc() const;
    QString activeDocFileId() const;
    QString storedDocFileId() const;
    QString convertedDocFileId() const;
    int activePage() const;
    int activePageCount() const;
    int activeDocConvertStatus() const;
    QSize activePageSize() const;
    bool isActiveDocFileId(const QString &fileId) const;
    bool isMainPanelShown() const { return m_mainPanelShown; }
    QString getDocPagePath(int page, const QString &fileId) const;
    QString getDocPageUrl(int page, const QString &fileId) const;
    bool setDocPageUrl(int page, const QString &url, const QString &fileId);
    // {"currentPage", "fileId", "teacherId"} of the stored document, indented.
    QString activeDocJson() const;

    // State changes.
    bool setActiveDocument(const QString &fileId, const QString &teacherId, int page);
    bool setActiveDocPage(int page, const QString &fileId);
    void downActiveDocPage(int page, const QString &fileId);
    QString clearActiveDoc();
    // 0..19; any other page gives 0.
    void setMainPanelPage(const int &page);
    void showMainPanel() { m_mainPanelShown = true; }
    void leaveMainPanel() { m_mainPanelShown = false; }
    // Back to no document, main-panel page 0; at the end of a class.
    void quit();
    // The teacher's "currentFile.json" of this user and room.
    void load();
    void save();

    // Received document commands 24 and 25.
    bool playTo(const QString &payload);
    QString openByFileIdAndPlayTo(const QString &payload);
    // Reads a document state; false for anything that names no document.
    // page keeps its value when the state has no "currentPage".
    static bool analysisCommands(const QString &payload, QString &fileId, QString &teacherId, int &page);

    // Document commands sent; each checks the role that may send it.
    void sendActiveDocInfo();
    void sendActiveDocPage();
    void sendCloseDocCommands(bool isclean);
    void sendRestorDocCommands();
    void sendRotate(bool rotated);
    void sendScrollRatio(double ratio);
    void sendMainPanelPage(int page);
    void requestScrollRatio();
    void requestRemoteStatus(bool askHistory);

    // The teacher's document library.
    void getQueryDocument(int pageSize, int currentPage, const QString &parentId);
    void uploadDocument(const QString &filePath);

signals:
    void sigDocumentList(bool success, const QString &errorText, const QList<TavroDocListInfo> &docs);
    void sigDocumentNum(int fileNum, int pageNum);
    void sigUploadFinished(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);
    void sigUploadProgress(qint64 sent, qint64 total);
    void sigConvertDocStatus(const QString &fileId, ConvertStatus status, const QString &error, int total, int page);
    void sigChangeActiveDoc(const QString &old_fileId, const QString &new_fileId);
    void sigDownActivePageResult(const QString &fileId, bool isSuccess, int page, int total);
    void sigRestorActiveDoc();
    void sigDownPageResult(const QString &fileId, bool isSuccess, int page, int total);
    void sigShowMainPanelPage();

public slots:
    // A reply whose "data" is a bare array of items.
    void slotOnGetDocumentsList(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);
    // A reply whose "data" is {"list", "total", "page"}.
    void slotOnGetQueryDocumentsList(bool isSuccess, int errCode, const QString &errString,
                                     const QJsonDocument &response);
    void slotOnConvertDocStatus(const QString &fileId, ConvertStatus status, const QString &error, int total, int page);
    void slotOnChangeActiveDoc(const QString &old_fileId, const QString &new_fileId);

private:
    const SessionData *session() const;
    bool isTeacher() const;
    QString userId() const;
    void send(int action, const QString &payload);
    QString currentFilePath() const;

    SessionInfo *const m_session;
    TavroHttp *m_serviceClient; // a child
    DocumentInfoManager *m_docInfoManager; // a child
    std::unique_ptr<CommandSender> m_commandSender;
    bool m_mainPanelShown = false;
    int m_mainPanelPage = 0;
};
