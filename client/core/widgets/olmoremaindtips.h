#pragma once

#include <QWidget>

class ImageLabel;
class QLabel;
class QProgressBar;
class QStackedWidget;

// One row of the list of lesson videos being uploaded: the lesson's title,
// the percentage and a progress bar; red with an upload-again button when
// the upload failed; hidden once it is done.
class OlmoRemaindTips : public QWidget
{
    Q_OBJECT
public:
    enum State { Waiting = 0, Uploading = 1, Failed = 2, Done = 3 };

    explicit OlmoRemaindTips(QWidget *parent = nullptr);

    void setFile(const QString &fileName, const QString &filePath);
    // n for the n-th row of the same file name (1 for the first).
    void setKind(int kind) { m_kind = kind; }
    QString fileName() const { return m_fileName; }
    bool isForFile(const QString &path) const { return path == m_filePath; }
    // 0 once the upload is done, so the list can shrink.
    int visibleHeight() const;

    // Applies to this row only when fileName is the row's own.
    void setTitle(const QString &fileName, const QString &names);
    // The percentage shown never goes down; a negative one changes nothing.
    void setState(int state, int percent);

    void onProgress(const QString &path, qint64 sent, qint64 total);
    void onTaskState(const QString &path, bool success);

    static constexpr int kMaxTitleLength = 18;

signals:
    // Carries the row's file path.
    void sigUploadAgain(const QString &fileName);

public slots:
    void slotUploadAgain();

private:
    void buildForm();

    QStackedWidget *m_pages = nullptr;
    QWidget *m_fullPage = nullptr;
    QWidget *m_compactPage = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_percent = nullptr;
    QLabel *m_compactName = nullptr;
    QLabel *m_compactPercent = nullptr;
    QWidget *m_failedArea = nullptr;
    QProgressBar *m_progress = nullptr;
    ImageLabel *m_uploadAgain = nullptr;
    QString m_filePath;
    QString m_fileName;
    QString m_names;
    int m_kind = 1;
    bool m_removed = false;
    int m_maxPercent = -1;
};
