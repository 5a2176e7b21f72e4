/*
 * Stands in for all the objects that command handlers act on and turns each call into a line such
 * as "scrollView(0.5)". One object implements all the interfaces and appends to one list, so the
 * order of calls is kept across them. AllHandlers wires nine real handlers to such an object and
 * attaches them to a subject; a command dispatched to the subject then shows up as the lines it
 * caused. RefusingPermission can be handed in to see what the drawing handlers ask before they let
 * a change through.
 */
#pragma once

// Every target a command handler calls, written down as one line per call,
// with its arguments; a number that is not finite is written "NONFINITE" so
// that no check can miss it.

#include "classcontroller.h"
#include "drawpanelsynchronizer.h"
#include "handledrawpanelminibase.h"
#include "namecontroller.h"
#include "peerpermission.h"
#include "presenter.h"
#include "videocontroller.h"

#include <nyDraw/drawableremote.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/pointdata.h>
#include <nyDraw/shapedataconverter.h>

#include <QColor>
#include <QStringList>
#include <QTransform>

#include <cmath>
#include <memory>

class RecordingTargets : public DrawableRemote,
                         public HandleDrawPanelMiniBase,
                         public Presenter,
                         public ClassController,
                         public VideoController,
                         public NameController,
                         public DrawPanelSynchronizer
{
public:
    // Grows with every call and is never cleared here, so a test that wants the effect of one
    // command alone empties it first.
    QStringList calls;

    // Finite values are written with six significant digits: 0.123456789 becomes "0.123457", which
    // expected lines have to match.
    static QString number(double value) { return std::isfinite(value) ? QString::number(value) : "NONFINITE"; }
    // Tells whether a property value is usable as numbers. A transform is checked entry by entry,
    // a floating point value as a float, and a value of another type passes.
    static bool finiteProperty(const QVariant &value)
    {
        if (value.userType() == qMetaTypeId<QTransform>()) {
            const QTransform t = value.value<QTransform>();
            // One bad entry is enough to spoil the whole transform, so all nine are looked at, the
            // projective ones included.
            for (qreal entry : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()}) {
                if (!std::isfinite(entry))
                    return false;
            }
            return true;
        }
        // The value is narrowed to float before the check: a double such as 1e300 is finite itself
        // but too large for a float, and counts as not finite.
        if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float)
            return std::isfinite(value.toFloat());
        return true;
    }
    // Gives shape id, index, x, y and pressure, as in "s1,3,0.5,0.25,1". The three coordinates go
    // through number(), so a bad one is visible in the line.
    static QString point(const PointData &p)
    {
        return QStringLiteral("%1,%2,%3,%4,%5")
            .arg(p.shapeId())
            .arg(p.index())
            .arg(number(p.x()), number(p.y()), number(p.pressure()));
    }
    // Arguments are separated by blanks, and a call without any still gets its brackets:
    // "ClassStart()".
    void add(const QString &call, const QStringList &arguments = {})
    {
        calls << call + '(' + arguments.join(' ') + ')';
    }

    // LaserPointer, DrawableRemote
    void laserPointerMove(QString key, QPointF &p, const QColor &color, bool inPanel) override
    {
        // The colour is written as #rrggbb, so its alpha value does not show.
        add("laserPointerMove", {key, number(p.x()), number(p.y()), color.name(), inPanel ? "in" : "out"});
    }
    void removeLaserPointer(const QString &key) override { add("removeLaserPointer", {key}); }
    void onDrawingMove(QString userId, QString pageId, PointData &p) override
    {
        add("onDrawingMove", {userId, pageId, point(p)});
    }
    void onDrawingEnd(QString userId, QString pageId, int pointCount, PointData &p) override
    {
        add("onDrawingEnd", {userId, pageId, QString::number(pointCount), point(p)});
    }
    void onShapeErased(QString userId, QString pageId, QStringList &ids) override
    {
        // An empty list reads "none", which keeps it apart from a list holding one empty id,
        // written "[]".
        add("onShapeErased", {userId, pageId, ids.isEmpty() ? "none" : '[' + ids.join(',') + ']'});
    }
    void onShapeRevert(QString userId, QString pageId, QStringList &ids) override
    {
        add("onShapeRevert", {userId, pageId, ids.isEmpty() ? "none" : '[' + ids.join(',') + ']'});
    }
    void onShapeAdded(QString userId, LogicalShape *shape, bool mapped) override
    {
        // The receiver owns the shape it is given, so it is freed at the end of this call.
        // Everything the line needs is read before that.
        std::unique_ptr<LogicalShape> owned(shape);
        // Pen width and z value come first, then one entry for each point in the order of the
        // list.
        QStringList numbers {number(shape->penWidth()), number(shape->zValue())};
        for (const PointData &p : shape->pointList())
            numbers << point(p);
        add("onShapeAdded",
            QStringList {userId, shape->id(), QString::number(shape->shapeType()), mapped ? "mapped" : "normalised"}
                + numbers);
    }
    void onShapeReplaced(QString userId, LogicalShape *shape, bool) override
    {
        // The shape belongs to the receiver here too and is deleted at once; only the user is
        // written down.
        delete shape;
        add("onShapeReplaced", {userId});
    }
    // This overload gets the property still packed in its payload, so the line adds a word on what
    // unpacking gave: "read", "NONFINITE", or "unread" when the payload could not be taken apart.
    void onShapePropertyChanged(const QString &value) override
    {
        // The board reads the payload: what it would read must be finite too.
        QString userId, pageId;
        QStringList ids;
        int propertyId = 0;
        QVariant property;
        QString read = "unread";
        // The property is filled in by the conversion, so it is looked at only when that
        // succeeded.
        if (ShapeDataConverter::fromShapeProperty(value, userId, pageId, ids, propertyId, property))
            read = finiteProperty(property) ? "read" : "NONFINITE";
        add("onShapePropertyChanged", {value, read});
    }
    void onShapePropertyChanged(QString userId, QString pageId, QString shapeId, int propertyId,
                                QVariant value) override
    {
        add("onShapePropertyChanged", {userId, pageId, shapeId, QString::number(propertyId), value.toString()});
    }
    void onLaserPointerMove(QString key, QPointF &p, const QColor &color, bool inPanel) override
    {
        add("onLaserPointerMove", {key, number(p.x()), number(p.y()), color.name(), inPanel ? "in" : "out"});
    }
    void onRemoveLaserPointer(QString key) override { add("onRemoveLaserPointer", {key}); }

    // HandleDrawPanelMiniBase
    void onPresentContentRect(float x, float y, float width, float height) override
    {
        add("onPresentContentRect", {number(x), number(y), number(width), number(height)});
    }
    void onPresentHScrollView(double ratio) override { add("onPresentHScrollView", {number(ratio)}); }
    void onPresentVScrollView(double ratio) override { add("onPresentVScrollView", {number(ratio)}); }
    void onRequestPresentState() override { add("onRequestPresentState"); }

    // Presenter
    void applyFileIdAnswer(QString payload) override { add("applyFileIdAnswer", {payload}); }
    void applyAction2(QString payload) override { add("applyAction2", {payload}); }
    void showPicture(QString payload) override { add("showPicture", {payload}); }
    void scrollView(double ratio) override { add("scrollView", {number(ratio)}); }
    void applyAction22() override { add("applyAction22"); }
    void applyAction23() override { add("applyAction23"); }
    void playTo(QString json) override { add("playTo", {json}); }
    void openByFileIdAndPlayTo(QString json) override { add("openByFileIdAndPlayTo", {json}); }
    void syncRemote() override { add("syncRemote"); }
    void closeDocument(bool isClean) override { add("closeDocument", {isClean ? "true" : "false"}); }
    void restorDoc(QString payload) override { add("restorDoc", {payload}); }
    void rotateDoc(bool vertical) override { add("rotateDoc", {vertical ? "true" : "false"}); }
    void answerScrollRatio() override { add("answerScrollRatio"); }
    void showMainPanelPage(int page) override { add("showMainPanelPage", {QString::number(page)}); }

    // ClassController
    void ClassStart() override { add("ClassStart"); }
    void ClassStop() override { add("ClassStop"); }
    void SwtichMiniBoard(QString command) override { add("SwtichMiniBoard", {command}); }
    void RequestMiniBoardStatus() override { add("RequestMiniBoardStatus"); }
    void SwtichOperation(QString command) override { add("SwtichOperation", {command}); }
    void RequestOperationStatus() override { add("RequestOperationStatus"); }

    // VideoController
    void MirrorOn() override { add("MirrorOn"); }
    void MirrorOff() override { add("MirrorOff"); }
    void VideoSize(const QString &geometry) override { add("VideoSize", {geometry}); }
    void NeedSyncVideo() override { add("NeedSyncVideo"); }

    // NameController
    void setRemoteName(const QString &nameAndGender) override { add("setRemoteName", {nameAndGender}); }
    void sendLocalName() override { add("sendLocalName"); }

    // DrawPanelSynchronizer
    void responseCurrentStatus() override { add("responseCurrentStatus"); }
    void responseAllShapes() override { add("responseAllShapes"); }
    void compareDrawHistoryList(QString ids) override { add("compareDrawHistoryList", {ids}); }
    void receiveHistoreShape(QString json) override { add("receiveHistoreShape", {json}); }
    void getDrawHistoryShapes(QString ids) override { add("getDrawHistoryShapes", {ids}); }
    void responseFileId() override { add("responseFileId"); }
    void fetchStoredAgain(QString fileIds) override { add("fetchStoredAgain", {fileIds}); }
};

// A permission that refuses every change, and says what it was asked.
class RefusingPermission : public PeerPermission
{
public:
    // Notes the question before refusing, so a test can check both that a handler asked and with
    // which sender, page and shapes. The change is written as its number and the shape ids are
    // joined by commas in square brackets.
    bool allowsPeer(Change change, const QString &senderId, int senderRole, const QString &pageId,
                    const QStringList &shapeIds) override
    {
        asked << QStringLiteral("%1 %2 %3 %4 [%5]")
                     .arg(change)
                     .arg(senderId)
                     .arg(senderRole)
                     .arg(pageId, shapeIds.join(','));
        return false;
    }
    QStringList asked;
};

#include "commandsubject.h"
#include "handlerclass.h"
#include "handlerdocument.h"
#include "handlerdrawhistory.h"
#include "handlerdrawpanel.h"
#include "handlerdrawpanelminirect.h"
#include "handlername.h"
#include "handlervideo.h"
#include "session/sessioninfo.h"

// A subject holding all nine handlers over one set of recording targets,
// attached in the order their owners attach them, for a session of the role given.
struct AllHandlers
{
    // The permission goes to the two drawing handlers only; the default passes them none. Each
    // handler is built with the address of the same targets object.
    explicit AllHandlers(int role, PeerPermission *permission = nullptr)
        : subject(nullptr)
        , drawPanel(&targets, &session, permission)
        , drawPanelMini(&targets, &session, permission)
        , miniRect(&targets)
        , document(&targets)
        , classState(&targets)
        , history(&targets)
        , historyMini(&targets)
        , video(&targets)
        , name(&targets)
    {
        // Role and mode are filled in before the record is handed to the session, so the session
        // never holds a half-filled one.
        auto *data = new SessionData;
        data->role = role;
        data->mode = LiveClass;
        session.setRoomData(data);
        // The attaching order is the one of this list, not that of the members below, where the
        // history handlers come later.
        for (CommandObserver *observer : std::initializer_list<CommandObserver *> {
                 &drawPanel, &history, &drawPanelMini, &historyMini, &miniRect, &document, &classState, &video, &name})
            subject.attach(observer);
    }

    // Targets, session and subject are declared before the handlers, so they exist when the
    // handlers take their addresses and are destroyed after them. Keep new handlers below these
    // three.
    RecordingTargets targets;
    SessionInfo session;
    CommandSubject subject;
    HandlerDrawPanel drawPanel;
    HandlerDrawPanelMini drawPanelMini;
    HandlerDrawPanelMiniRect miniRect;
    HandlerDocument document;
    HandlerClass classState;
    HandlerDrawHistory history;
    HandlerDrawHistoryMini historyMini;
    HandlerVideo video;
    HandlerName name;
};
