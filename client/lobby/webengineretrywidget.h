#pragma once

#include <QWidget>

class QLabel;

// The white page over the web view after a failed page load, with the link
// "重试". Using the link hides the page (its owner keeps it for the next
// failure) and asks for the load again.
class WebEngineRetryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WebEngineRetryWidget(QWidget *parent = nullptr);

signals:
    void signalRetryLoad();

public slots:
    void slotRetry(const QString &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_labelLogo;
    QLabel *m_text;
};
