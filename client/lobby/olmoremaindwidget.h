#pragma once

#include <QVector>
#include <QWidget>

class GetStudentByClassID;
class OlmoRemaindTips;
class QScrollArea;
class QVBoxLayout;

// The drop-down under the web shell's header with one reminder row per
// course video being uploaded: rows numbered per room and titled with the
// room's names, their progress and outcome, and the wish to upload a failed
// file again. It sizes itself to its rows and hides when the focus leaves it.
class OlmoRemaindWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 500;

    explicit OlmoRemaindWidget(QWidget *parent = nullptr);

    // Made with the first row; null before.
    GetStudentByClassID *studentLookup() const { return m_lookup; }
    QVector<OlmoRemaindTips *> rows() const { return m_rows; }

public slots:
    void slotAddTipsWidget(const QString &roomID, const QString &fileName, const QString &filePath, qint64 fileSize);
    void slotPercent(const QString &fileName, qint64 offset, qint64 totalSize);
    void slotTaskState(const QString &fileName, bool bSuccess);
    void slotUploadAgain(const QString &fileName);
    void slotGetRoomID(const QString &roomID, const QString &names);

signals:
    void sigUploadAgain(const QString &fileName);

protected:
    void showEvent(QShowEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void adjustToTips();

    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_rowLayout = nullptr; // made with the first row
    QVector<OlmoRemaindTips *> m_rows;
    GetStudentByClassID *m_lookup = nullptr;
};
