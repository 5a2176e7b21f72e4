#pragma once

#include <QWidget>

class PopupWarningWidget;
class QPushButton;
class QTimer;

// The page over the middle third of the recording room: the big start button
// when the room opens, the play button while recording is paused, and the
// 3-2-1 countdown before every start and every continuation. It tells the room
// when to start, when to continue and when a countdown begins.
class OlmoRecordWelcomeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OlmoRecordWelcomeWidget(QWidget *parent);
    ~OlmoRecordWelcomeWidget() override;

    // The start page; showContinue adds the continue choice, whose start
    // click first asks whether to keep the last lesson's courseware and notes.
    void showStartPage(bool showContinue);
    // The play button (show), or at once a countdown to continue (!show).
    void showPausePage(bool show);
    void startCountdown();
    bool isCountingDown() const { return m_countingDown; }
    // Where the start button stands in the parent's coordinates.
    QPoint startButtonPos() const;

    static constexpr int kCountdownTickMs = 1000;
    void setCountdownTickMs(int tickMs);

signals:
    // The end of a countdown that starts a recording; restart clears the
    // segments of earlier ones.
    void sigStart(bool restart);
    // The end of a countdown after a recording has started.
    void sigContinue();
    void sigClearDocumentsAndShapes();
    // A countdown begun with the start button (or an answer to the question).
    void sigClicked();

public slots:
    void on_btnStart_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void countdownStep();
    void answerKeepOrClear(bool clear);
    void styleButtons();

    QPushButton *m_btnPlay = nullptr;
    QPushButton *m_btnStart = nullptr;
    QPushButton *m_btnContinue = nullptr;
    QPushButton *m_btnCountdown = nullptr;
    QTimer *m_countdownTimer = nullptr;
    bool m_restart = true;
    // A countdown has ended with sigStart; the next ends with sigContinue.
    bool m_startedOnce = false;
    bool m_countingDown = false;
    PopupWarningWidget *m_keepOrClearPopup = nullptr; // made on first use
};
