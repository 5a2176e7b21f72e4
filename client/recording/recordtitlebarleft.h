#pragma once

#include <QWidget>

class ImageLabel;
class PopupText;

// The recording room's part of the title bar with three small buttons: show
// or hide the camera picture, pause or continue, and stop, each with a tip
// under it while the mouse is on it.
class RecordTitleBarLeft : public QWidget
{
    Q_OBJECT
public:
    explicit RecordTitleBarLeft(QWidget *parent);

    // isContinue: recording is paused and the middle button offers to go on.
    void setContinueState(bool isContinue);
    void setRecordButtonsVisible(bool visible);

signals:
    void sigStop();
    // The middle button, with the state last set by setContinueState.
    void sigContinue(bool isContinue);
    void sigShowIcon(bool isShow);

public slots:
    void onButtonClickedPauseContinue();
    void onButtonClickedShowHide();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTipFor(const QPoint &globalPos);

    ImageLabel *m_btnShowHide = nullptr;
    ImageLabel *m_btnPauseContinue = nullptr;
    ImageLabel *m_btnStop = nullptr;
    PopupText *m_tip = nullptr; // made on first use
    bool m_isContinue = false;
    bool m_isShow = true;
};
