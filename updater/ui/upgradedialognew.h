#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class UpgradeDialogNew;
}

namespace ui {

// The small frameless window an upgrade run shows: a picture, a status text,
// a progress bar with its percent and one or two buttons, which at the end
// becomes a result page. Its looks follow the program's role: "student" gets
// the orange look, every other role the purple one.
class UpgradeDialogNew : public QWidget
{
    Q_OBJECT
public:
    explicit UpgradeDialogNew(QWidget *parent = nullptr);
    ~UpgradeDialogNew() override;

    // Shows percent when it is higher than any shown before.
    void setProgress(int percent);
    void showIncrementalFailed();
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_btnUpdate_clicked();
    void on_btnIgnore_clicked();
    void onNotifyFailed();
    virtual void reject();
    void slotCloseWidget();

private:
    void applyRoleStyles();
    void showResult(bool success, const QString &successText, const QString &failureText, int successState,
                    int failureState);
    bool isStudent() const;

    std::unique_ptr<Ui::UpgradeDialogNew> m_form;
    int m_shownPercent = 0;
    int m_state = 0;
};

} // namespace ui
