/*
 * Builds the concrete whiteboard objects behind the abstract types the document view asks for, and
 * passes font requests on to the settings chosen at construction. The order of calls matters:
 * createShapeController has to run before createMainBoardSync for the new board to get that
 * controller.
 */
#include "whiteboardparts.h"

#include "fontsetting.h"
#include "popuptext.h"
#include "popupwarningwidget.h"
#include "shapecontroller.h"
#include "writingboardsync.h"

#include <nyDraw/drawpanel.h>

WhiteboardParts::WhiteboardParts(const WritingSyncContext &context, const FontSetting *font)
    : m_context(context)
    , m_font(font ? *font : FontSetting::instance())
{ }

MainBoardSync *WhiteboardParts::createMainBoardSync(DrawPanel *panel, QObject *parent)
{
    WritingSyncContext context = m_context;
    // Set on a copy, so the stored context stays as given. The pointer is null when no controller
    // was made yet or the last one has been destroyed; the board then lets all the peer's changes
    // through.
    context.peerPermission = m_lastShapeController.data();
    return new WritingBoardSync(panel, context, parent);
}

ShapeOperateController *WhiteboardParts::createShapeController(QObject *parent)
{
    m_lastShapeController = new ShapeController(m_context.session, parent);
    return m_lastShapeController.data();
}

void WhiteboardParts::applyFontSetting(DrawPanel *panel)
{
    m_font.applyTo(panel);
}

double WhiteboardParts::fontPixelRatio() const
{
    return m_font.fontPixelRatio();
}

WarningPopup *WhiteboardParts::createWarningPopup(const QString &title, const QString &tips, const QString &okText,
                                                  const QString &cancelText, QWidget *parent)
{
    return new PopupWarningWidget(title, tips, okText, cancelText, parent);
}

TipPopup *WhiteboardParts::createTipPopup(const QString &text, QWidget *parent)
{
    return new PopupText(text, parent);
}
