#pragma once

#include <QObject>

class QWidget;

// Keeps a child widget above its siblings: whenever one is added, shown or
// raised, the widget is raised again after it. A note that must stay
// readable over every dialog of its window. Lives as the widget's child.
class AboveSiblings : public QObject
{
public:
    explicit AboveSiblings(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void raiseLater();

    QWidget *const m_widget;
    bool m_raiseQueued = false;
};
