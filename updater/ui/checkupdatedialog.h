#pragma once

#include "ui/upgradedialogstate.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

namespace ui {

// The result of an update check: a new version with its description and
// "Update Now" (with "Cancel" when the update is not forced), or "No Need
// Update" with "OK". Frameless; dragged with the left mouse button.
class CheckUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    CheckUpdateDialog(bool needUpdate, bool showCancel, QWidget *parent = nullptr);
    ~CheckUpdateDialog() override;

    // Kept, and shown in the description box when there is one.
    void setContent(const QString &text);
    QString content() const { return m_content; }

signals:
    void acceptButtonClicked();
    void rejectButtonClicked();

public slots:
    void accepted();
    void rejected();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QLabel *m_title;
    QTextEdit *m_description = nullptr;
    QPushButton *m_acceptButton;
    QPushButton *m_cancelButton = nullptr;
    QString m_content;
    WindowDrag m_drag;
};

} // namespace ui
