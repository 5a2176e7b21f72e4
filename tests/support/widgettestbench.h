#pragma once

#include "testdatahome.h"

#include <QEvent>
#include <QObject>
#include <QString>

class QColor;
class QImage;
class QWidget;

// What widget tests of the client share: sizes as designed (a 1440-pixel
// screen at 111 DPI scales by 1) and a data folder of the test's own, both
// for as long as this object lives.
class WidgetTestBench
{
public:
    WidgetTestBench();
    ~WidgetTestBench();
    WidgetTestBench(const WidgetTestBench &) = delete;
    WidgetTestBench &operator=(const WidgetTestBench &) = delete;

    // A path inside the test's own folder.
    QString filePath(const QString &name) const { return m_home.filePath(name); }

private:
    TestDataHome m_home;
};

// Counts the events of one type that reach the objects it filters, also
// those that a child passed on.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QEvent::Type type)
        : m_type(type)
    { }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

// A plain background of the window's own; a style sheet would reach its
// popups too.
void paintBackground(QWidget &window, const QColor &color);

// What the window system is shown of a window (the X server's picture of it,
// or the offscreen platform's copy of what the window painted), unlike a
// grab, which paints the window afresh.
QImage shownPicture(QWidget &window);

// Renders the widget into a PNG file at path, for a person to look at; false
// when the picture is blank or cannot be written.
bool saveScreenshot(QWidget &widget, const QString &path);

// Why a shown notice or question popup does not show its whole text: its
// tips label lower than its text needs, or reaching under the title bar or
// the buttons, or out of the content box, or the box out of the popup.
// Empty when it shows it all.
QString whyTextIsCut(const QWidget &popup);
