#pragma once

// A drawing panel as a board hosts it, on page "p1", and the payloads in
// which the peer's live drawing reaches it (by user "t1" on page "p1" unless
// told): a stroke's start and its later points, as fractions of the page.

#include "session/sessioninfo.h"

#include <nyDraw/drawpanel.h>

#include <QString>
#include <QWidget>

// A panel as a board hosts it, and a session of the given role.
struct Board
{
    explicit Board(int role)
    {
        auto *data = new SessionData;
        data->role = role;
        data->userId = role == SessionData::TeacherRole ? "t1" : "s1";
        session.setRoomData(data);
        panel = new DrawPanel(&host);
        host.resize(1000, 500);
        panel->resize(1000, 500);
        panel->setIsAutoSave(false);
        panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
        panel->setPage("p1");
    }

    SessionInfo session;
    QWidget host;
    DrawPanel *panel = nullptr;
};

inline QString strokeStart(const QString &shapeId, double x, double y, const QString &pageId = QStringLiteral("p1"),
                           const QString &userId = QStringLiteral("t1"))
{
    return QStringLiteral(R"({"userId":"%5","pageId":"%4","shapeType":514,"shapeId":"%1","penWidth":3,)"
                          R"("penColor":"#ff0000","pointIndex":0,"x":%2,"y":%3,"pressure":1})")
        .arg(shapeId)
        .arg(x)
        .arg(y)
        .arg(pageId, userId);
}

// pointCount, when given, ends the stroke.
inline QString strokePoint(const QString &shapeId, int index, double x, double y, int pointCount = 0,
                           const QString &pageId = QStringLiteral("p1"), const QString &userId = QStringLiteral("t1"))
{
    QString json = QStringLiteral(R"({"userId":"%6","pageId":"%5","shapeId":"%1","index":%2,"x":%3,"y":%4,)"
                                  R"("pressure":1)")
                       .arg(shapeId)
                       .arg(index)
                       .arg(x)
                       .arg(y)
                       .arg(pageId, userId);
    if (pointCount > 0)
        json += QStringLiteral(R"(,"pointCount":%1)").arg(pointCount);
    return json + '}';
}
