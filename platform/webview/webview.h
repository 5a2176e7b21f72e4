#pragma once

#include "bridgescope.h"

#include <QWidget>

// The view that hosts the lobby's web pages: loads a URL, publishes one
// bridge object to the pages' scripts under a name, and reports its loads.
// Which pages may reach the bridge is the view's BridgeScope.
class WebView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The bridge is not owned and must outlive the view.
    virtual void setBridge(const QString &name, QObject *bridge) = 0;
    // Pages outside the scope get no bridge; the scope starts empty.
    virtual void setBridgeScope(const BridgeScope &scope) = 0;
    virtual void load(const QString &url) = 0;
    virtual void clearCache() = 0;

signals:
    void loadStarted();
    void loadProgress(int percent);
    void loadFinished(bool ok);
    // The page asked to enter (on) or leave full screen; already granted.
    void fullScreenRequested(bool on);
};
