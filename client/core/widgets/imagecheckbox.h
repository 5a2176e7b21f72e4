#pragma once

#include <QCheckBox>
#include <QImage>

// A check box drawn as one of two pictures; a state without a picture is
// drawn as a standard check box.
class ImageCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit ImageCheckBox(QWidget *parent = nullptr);

    // An empty path is ignored.
    void setCheckedImage(const QString &path);
    void setUncheckedImage(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_checkedImage;
    QImage m_uncheckedImage;
};
