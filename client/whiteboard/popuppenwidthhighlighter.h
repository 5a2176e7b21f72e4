#pragma once

#include "popupinterface.h"

class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

// The pen popup: a slider for the pen width and a switch for highlighter
// mode. Its set-up finishes a while after construction (kSetupDelayMs): until
// then it reports highlighter mode on and announces no width; the set-up
// switches the mode off and announces that.
class PopupPenWidthHighlighter : public PopupInterface
{
    Q_OBJECT
public:
    PopupPenWidthHighlighter(QWidget *parent, double width, double maximumWidth, int setupDelayMs = kSetupDelayMs);

    static constexpr int kSetupDelayMs = 100;

    double width() const { return m_width; }
    bool isHighlighter() const { return m_highlighter; }

signals:
    void sigPenWidthChanged(double width);
    void sigUseHighlighter(bool highlighter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The colours of the slider's groove and of the separator line.
    void setColors(const QString &grooveColor, const QString &lineColor);
    void applyStyles();

private slots:
    void slotChangeHighLighter();

private:
    void finishSetup();

    QString m_grooveColor = QStringLiteral("rgba(104,105,113,1)");
    QString m_lineColor = QStringLiteral("#585858");
    QWidget *m_content = nullptr;
    QLabel *m_labelPenWidth = nullptr;
    QSlider *m_slider = nullptr;
    QFrame *m_line = nullptr;
    QLabel *m_labelHighlighter = nullptr;
    QPushButton *m_btnHighlighter = nullptr;
    double m_width;
    double m_maximumWidth;
    bool m_highlighter = true;
};
