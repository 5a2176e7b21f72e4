#pragma once

#include <QWidget>

// The lobby's main window. This build has no lobby pages: the window shows
// a plain notice in place of them and reports its page as loaded once shown.
class OlmoWebEngineWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OlmoWebEngineWidget(const QString &title, QWidget *parent = nullptr);
    // Releases the RTC engine controller, so that the engine ends before the program does.
    ~OlmoWebEngineWidget() override;

public slots:
    // A text passed on by a later launch of the client.
    void slotMsgRe(const QString &message);

signals:
    void sigLoadFinished(OlmoWebEngineWidget *widget);

private:
    void finishLoading();
};
