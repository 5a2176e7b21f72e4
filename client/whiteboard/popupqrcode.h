#pragma once

#include "popupinterface.h"

#include <QDateTime>

#include <functional>

class QLabel;
class QSvgWidget;
class QTimer;

// The QR code beside the student's camera button: the signed address of this
// room's picture-upload page. A code is made on the first show, on a show
// after it got old or was used, and every refresh period while the popup
// stays open; each new code announces its time stamp.
class PopupQRCode : public PopupInterface
{
    Q_OBJECT
public:
    explicit PopupQRCode(QWidget *parent);

    static constexpr int kRefreshPeriodMs = 300000;
    static constexpr int kErrorCorrection = 1; // medium: a phone reads it off a screen
    // Test seams: the clock that stamps a code, and the refresh period (also
    // the age after which a show makes a new code).
    void setClock(const std::function<QDateTime()> &now) { m_now = now; }
    void setRefreshPeriodMs(int periodMs) { m_refreshPeriodMs = periodMs; }

    void setUsed(bool used);
    // The current code's address and picture; empty until the first code.
    QString address() const { return m_address; }
    QByteArray svg() const { return m_svg; }

signals:
    // A new code with this time stamp, or an empty text when the refresh stopped.
    void sigShow(const QString &timeStamp);

public slots:
    void updateQR();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_content = nullptr;
    QSvgWidget *m_widget = nullptr;
    QLabel *m_label = nullptr;
    QTimer *m_refresh = nullptr;
    QDateTime m_codeTime;
    bool m_used = false;
    QString m_address;
    QByteArray m_svg;
    std::function<QDateTime()> m_now;
    int m_refreshPeriodMs = kRefreshPeriodMs;
};
