#pragma once

#include "popupgraph.h"
#include "toolbarbuttonwidget.h"
#include "widgets/boxshadowwidget.h"

#include <QMap>

class PopupColor;
class PopupInterface;
class PopupPenWidth;
class PopupPenWidthHighlighter;
class QLabel;
struct SessionData;

// The floating drawing toolbar. Its buttons pick tools and actions, popups
// open beside them while the pointer rests there (shapes, colours, pen size
// and highlighter, text size, and the upload QR code on click), and every
// choice goes out as a signal. It draws nothing itself.
class MainWindowToolBarWidget : public BoxShadowWidget
{
    Q_OBJECT
public:
    explicit MainWindowToolBarWidget(QWidget *parent);

    // The record whose operation lock greys the bar; not owned, may be null
    // (never locked). Its owner outlives the bar.
    void setSessionData(const SessionData *session) { m_session = session; }

    // The full bar of the classroom and the recording room; popups go to the
    // bar's parent. Called once.
    void initButtons(bool isTeacher);
    // The mini board's bar: pen, eraser, clear and palette; popups go to the
    // parent's parent. Called once, instead of initButtons.
    void initMiniButtons();

    // Each makes its popup announce its value again (and, but for the colour,
    // marks its tool current); nothing without that popup.
    void selectPenTool();
    void applyPenColor();
    void selectGraphTool();
    void selectTextTool();

    // Greys or re-enables every button from the operation lock.
    void refreshButtons();
    // Hides the QR popup unless the screen point lies in it; the point (0, 0)
    // also marks its code as used.
    void hideQRCodePopup(const QPoint &globalPos);

    // The buttons the bar shows and connects, in the order of its set-up.
    QList<ToolBarButtonWidget *> buttons() const { return m_buttons; }
    // The popup that opens from the button of that type; null when none.
    PopupInterface *popupFor(ToolBarButtonType type) const;

signals:
    void sigButtonClicked(ToolBarButtonType type);
    void sigPenWidthChanged(int width);
    void sigPenColorChanged(const QColor &color);
    void sigGraphTypeChanged(GraphType type);
    void sigTextWidthChanged(double ratio);
    void sigQRCodeShow(const QString &timeStamp);

private slots:
    void onButtonClick();

protected:
    bool event(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    struct Colors;
    void buildForm();
    void setUpBar(const Colors &colors, const QList<ToolBarButtonWidget *> &buttons);
    void addPopup(ToolBarButtonWidget *button, PopupInterface *popup, const Colors &colors);
    void wireColorPopup(PopupColor *popup);
    void wirePenPopup(PopupPenWidthHighlighter *popup);
    void wireGraphPopup(PopupGraph *popup);
    void wireTextPopup(PopupPenWidth *popup);
    PopupColor *colorPopup() const;
    PopupPenWidthHighlighter *penPopup() const;

    bool isLocked() const;
    void setCurrentTool(ToolBarButtonWidget *button);
    bool isCurrentTool(ToolBarButtonWidget *button) const;
    ToolBarButtonWidget *buttonAt(const QPoint &globalPos) const;
    void hoverButton(ToolBarButtonWidget *hovered);
    void followPointer(const QPoint &globalPos);
    void updatePopupsForCursor(const QPoint &globalPos);
    void placePopup(ToolBarButtonWidget *button, PopupInterface *popup) const;
    void showQRCodePopup();

    const SessionData *m_session = nullptr;
    QWidget *m_wgtOperator = nullptr;
    QWidget *m_wgtPallete = nullptr;
    QWidget *m_wgtBox = nullptr;
    QLabel *m_lblSelectedColor = nullptr;
    ToolBarButtonWidget *m_btnFolder = nullptr;
    ToolBarButtonWidget *m_btnPen = nullptr;
    ToolBarButtonWidget *m_btnEraser = nullptr;
    ToolBarButtonWidget *m_btnGraph = nullptr;
    ToolBarButtonWidget *m_btnChar = nullptr;
    ToolBarButtonWidget *m_btnMiniBoard = nullptr;
    ToolBarButtonWidget *m_btnClear = nullptr;
    ToolBarButtonWidget *m_btnCamera = nullptr;
    ToolBarButtonWidget *m_btnGrab = nullptr;
    ToolBarButtonWidget *m_btnPallete = nullptr;

    QList<ToolBarButtonWidget *> m_buttons;
    QList<ToolBarButtonWidget *> m_toolButtons;
    QMap<ToolBarButtonWidget *, PopupInterface *> m_popups;
};
