#pragma once

#include "tavrodoclistinfo.h"

#include <QIcon>
#include <QJsonDocument>
#include <QWidget>

#include <functional>
#include <memory>

class PopupInforWidget;
class SessionInfo;
class TavroDocManager;

namespace Ui {
class DocumentManagerWidget;
}

// The teacher's document library over the class window: five entries a page,
// folders and the way back to the root, a document opened by double-click,
// and uploads checked for size and name before they leave.
class DocumentManagerWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DocumentListPageSize = 5;
    static constexpr qint64 kMaxUploadBytes = 52428800; // 50 MiB, itself accepted

    using FileChooser = std::function<QString(QWidget *parent)>;

    // Neither is owned; both outlive the dialog.
    DocumentManagerWidget(TavroDocManager *model, SessionInfo *session, QWidget *parent);
    ~DocumentManagerWidget() override;

    // Where the file to upload comes from; a file dialog unless a test
    // chooses.
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    bool fileNameIsValid(const QString &fileName);
    QString getUploadFile();
    void uploadFile();
    void showTip(const QString &text, int seconds, int type);
    void showLoadingTip(const QString &text, int type);
    void enterFolderMode();
    void leaveFolderMode();
    void reloadListPage();
    void fadeOut(bool closeAfter);

    // The text of the last tip shown, and whether the tip is on screen.
    QString tipText() const { return m_tipText; }
    bool isTipShown() const;
    bool isInFolder() const { return m_inFolder; }

    // "%1B", "%1K" or "%1M" of a document's size.
    static QString sizeText(qint64 bytes);

public slots:
    void onGetDocumentList(bool success, const QString &errorText, const QList<TavroDocListInfo> &doclist);
    void onGetDocumentNum(int fileNum, int pageNum);
    void onCurrentPage(uint page);
    void onUploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void onUploadFinished(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &data);
    void hideTips();

private slots:
    void on_pushButtonUpload_clicked();
    void on_pushButtonClose_clicked();
    void on_tableWidget_cellDoubleClicked(int row, int column);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setUpTable();
    QIcon iconFor(const TavroDocListInfo &info) const;
    void requestList(int page);
    PopupInforWidget *tip();

    std::unique_ptr<Ui::DocumentManagerWidget> m_ui;
    TavroDocManager *const m_model;
    SessionInfo *const m_session;
    PopupInforWidget *m_tip = nullptr; // a child, made on first use
    QString m_tipText;
    bool m_inFolder = false;
    QString m_parentId;
    int m_currentPage = 1;
    int m_savedPage = 1;
    bool m_uploadSignalsConnected = false;
    QIcon m_pdfIcon;
    QIcon m_wordIcon;
    QIcon m_pptIcon;
    QIcon m_folderIcon;
    FileChooser m_chooseFile;
};
