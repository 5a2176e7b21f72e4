#pragma once

#include <QPixmap>
#include <QWidget>

class QTimer;

// A spinner: an image clipped to a circle and turned by a timer. It turns
// from start until stop, and pauses while hidden.
class RoundImageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RoundImageWidget(QWidget *parent = nullptr);

    // The timer's interval applies from the first start on; a later call
    // changes the step only.
    void setStep(int intervalMs, double stepDegrees);
    // Loads the image and turns it; the direction is fixed by the first call.
    void start(const QString &imagePath, bool counterClockwise = false);
    void stop();

    double angle() const { return m_angle; }
    bool isTurning() const;

public slots:
    // One step of the turn.
    void onTick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPixmap m_image;
    QTimer *m_timer = nullptr;
    double m_angle = 0;
    int m_intervalMs = 100;
    double m_step = 30.0;
    bool m_counterClockwise = false;
};
