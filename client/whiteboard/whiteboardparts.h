#pragma once

#include "boardparts.h"
#include "writingsynccontext.h"

#include <QPointer>

class FontSetting;
class ShapeController;

// The whiteboard's parts for the document view: the main board's
// synchroniser over the given context, its shape permissions, the text-box
// font settings and the whiteboard's popups. The permissions made last judge
// the peer's changes on the board made next, as the document view makes them.
class WhiteboardParts : public BoardParts
{
public:
    // The font settings are not owned and outlive the parts; null takes the
    // process's own.
    explicit WhiteboardParts(const WritingSyncContext &context, const FontSetting *font = nullptr);

    MainBoardSync *createMainBoardSync(DrawPanel *panel, QObject *parent) override;
    ShapeOperateController *createShapeController(QObject *parent) override;
    void applyFontSetting(DrawPanel *panel) override;
    double fontPixelRatio() const override;
    WarningPopup *createWarningPopup(const QString &title, const QString &tips, const QString &okText,
                                     const QString &cancelText, QWidget *parent) override;
    TipPopup *createTipPopup(const QString &text, QWidget *parent) override;

private:
    const WritingSyncContext m_context;
    QPointer<ShapeController> m_lastShapeController;
    const FontSetting &m_font;
};
