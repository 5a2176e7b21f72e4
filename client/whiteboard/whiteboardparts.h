#pragma once

#include "boardparts.h"
#include "writingsynccontext.h"

class FontSetting;

// The whiteboard's parts for the document view: the main board's
// synchroniser over the given context, the text-box font settings and the
// whiteboard's popups. This build has no shape permissions: the panel is
// given none and allows every change.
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
    const FontSetting &m_font;
};
