#pragma once

#include "ui/upgradedialogstate.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

// A plain progress dialog with the upgrade window's signals, states and
// button rules. Frameless; dragged with the left mouse button; Escape does
// not close it.
class UpgradeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpgradeDialog(QWidget *parent = nullptr);
    ~UpgradeDialog() override;

    void setProgress(int value);
    void showUpgradeResult(bool success);
    void showCancelResult(bool success);
    void showCanceling();

    int state() const { return m_state; }

signals:
    void cancelUpgrade();
    void openMaster();
    void manualUpgrade();
    void dialogClosed();
    void notifyFailed();

public slots:
    void buttonPressed();
    void onNotifyFailed();
    void reject() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showResult(const QString &text, const QString &buttonText, int state);

    QLabel *m_status;
    QProgressBar *m_bar;
    QPushButton *m_button;
    WindowDrag m_drag;
    int m_shownValue = 0;
    int m_state = 0;
};

} // namespace ui
