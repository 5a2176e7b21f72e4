#pragma once

#include <QPointer>
#include <QWidget>

class PopupFader;
class QLabel;
class QMovie;
class QPushButton;

// Covers the recording room while the recorded segments are joined into one
// video, then tells the result: a progress page with an animated picture, a
// success page with a button, or a failure page with a link to the segment
// files and a hint. Its content fades in when shown and out on fadeOut.
class PopupRecordWidget : public QWidget
{
    Q_OBJECT
public:
    enum PageMode { ProgressPage = 0, SuccessPage = 1, FailurePage = 2 };

    // Takes the parent's size as it is now; later resizes of the parent do
    // not change it.
    explicit PopupRecordWidget(QWidget *parent);

    void setTitle(const QString &text);
    // Lays the page out for mode; another mode value only sets the texts.
    void setContent(const QString &text, const QString &buttonText, int mode);
    // See showPopupPicture: ".gif" plays, any other file is stretched.
    void setImage(const QString &path, const QSize &size);
    // Fades the content out, then closes (closeAfter) or only hides the popup.
    void fadeOut(bool closeAfter);
    void setFadeDurationMs(int durationMs);

signals:
    // The button was clicked; true on the success page.
    void sigClickLink(bool text);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void applyStyle();

    QWidget *m_wgtContent = nullptr;
    QLabel *m_lblTitle = nullptr;
    QWidget *m_widget = nullptr;
    QLabel *m_lblText = nullptr;
    QLabel *m_lblIcon = nullptr;
    QLabel *m_tootipLabel = nullptr;
    QPushButton *m_pushButton = nullptr;
    int m_pageMode = ProgressPage;
    QPointer<QMovie> m_movie;
    PopupFader *m_fader = nullptr;
};
