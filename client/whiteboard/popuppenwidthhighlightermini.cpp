#include "popuppenwidthhighlightermini.h"

PopupPenWidthHighlighterMini::PopupPenWidthHighlighterMini(QWidget *parent, double width, double maximumWidth,
                                                           int setupDelayMs)
    : PopupPenWidthHighlighter(parent, width, maximumWidth, setupDelayMs)
{
    setColors(QStringLiteral("rgba(121,122,130,1)"), QStringLiteral("#4F4F4F"));
    applyStyles();
}
