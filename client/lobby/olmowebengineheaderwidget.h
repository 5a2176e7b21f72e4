#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMovie;
class QPushButton;

// The bar the frameless web shell floats over the top of its page: a drag
// area, the minimise and close buttons, and the course-video upload
// indicator, which is hidden, animated or shows the failure picture.
class OlmoWebEngineHeaderWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OlmoWebEngineHeaderWidget(QWidget *parent = nullptr);

    void setCommitVisible(bool visible);
    // The animation is made once, at the indicator's size of that moment.
    void startCommitAnimation();
    // Stops the animation; then hides the indicator, or shows the failure picture.
    void endCommitAnimation(bool hide);
    void setButtonsLocked(bool locked);
    // Hides the indicator; the minimise button only on the course-list page.
    void setLoginState(bool isLogin);
    void setLoginMargins(bool isLogin);

signals:
    void sigEnterCommit();
    void sigMinClicked();
    void sigCloseClicked();

public slots:
    void on_btnMin_clicked();
    void on_btnClose_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_lblCommit = nullptr;
    QPushButton *m_btnMin = nullptr;
    QPushButton *m_btnClose = nullptr;
    QPointer<QMovie> m_movie;
};
