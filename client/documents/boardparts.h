#pragma once

#include <QString>

class DrawPanel;
class MainBoardSync;
class QObject;
class QWidget;
class ShapeOperateController;
class TipPopup;
class WarningPopup;

// What the document view needs of the whiteboard subsystem, which lies above
// it: the main board's synchroniser, the shape permissions, the text-box
// font settings and the popups. The whiteboard implements it; the program's
// wiring and the tests hand it in. Every object made belongs to the given
// Qt parent.
class BoardParts
{
public:
    virtual ~BoardParts() = default;

    virtual MainBoardSync *createMainBoardSync(DrawPanel *panel, QObject *parent) = 0;
    virtual ShapeOperateController *createShapeController(QObject *parent) = 0;
    // Text colour, font and size ratio of new text boxes.
    virtual void applyFontSetting(DrawPanel *panel) = 0;
    virtual double fontPixelRatio() const = 0;
    // An empty button text hides that button.
    virtual WarningPopup *createWarningPopup(const QString &title, const QString &tips, const QString &okText,
                                             const QString &cancelText, QWidget *parent)
        = 0;
    virtual TipPopup *createTipPopup(const QString &text, QWidget *parent) = 0;
};
