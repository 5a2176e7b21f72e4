#pragma once

#include <QImage>
#include <QWidget>

// A clickable picture, optionally with a caption beside it in a rounded
// outline. Reacts to the mouse and to pen tablets.
class ImageLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ImageLabel(QWidget *parent = nullptr);

    // An unreadable path leaves no image.
    void setImage(const QString &path);
    QImage image() const { return m_image; }
    void setCaption(const QString &caption);
    void setClickable(bool clickable) { m_clickable = clickable; }
    bool isPressed() const { return m_pressed; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    QImage m_image;
    QString m_caption;
    bool m_pressed = false;
    bool m_clickable = true;
};
