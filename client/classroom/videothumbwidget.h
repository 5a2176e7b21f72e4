#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// What a camera window shows while its video is hidden: the user's portrait
// with the name on a small white label below it.
class VideoThumbWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VideoThumbWidget(QWidget *parent = nullptr);

    // Gender 1 a man, any other non-zero a woman; gender 0 (unknown) the
    // role's picture: the local view shows the own role, the remote view
    // the other one.
    void setPortrait(bool local, int gender);
    void setUserName(const QString &name);

    const QImage &portrait() const { return m_portrait; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_portrait;
    QString m_userName;
};
