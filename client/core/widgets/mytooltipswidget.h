#pragma once

#include <QWidget>

class QLabel;

// The troubleshooting tips bubble of the device check: a dark rounded box
// with a pointer at its bottom.
class MyToolTipsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MyToolTipsWidget(QWidget *parent = nullptr);

    // "carema", "mic" or "sound"; any other kind shows no lines.
    void setDeviceKind(const QString &kind);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text = nullptr;
};
