#pragma once

#include <nyDraw/nydraw_export.h>
#include <nyDraw/pagedata.h>

#include <QList>
#include <QRectF>
#include <QStringList>

class LogicalShape;

// The page a drawing scene keeps: the page record with its shapes handed out
// as scene shapes, and the rectangle the page's shapes were laid out in.
// Not copyable, like the record it extends: a copy would own the shapes twice.
class NYDRAW_EXPORT LogicalPage : public PageData
{
public:
    explicit LogicalPage(const QString &id);

    QRectF getNormalizeCoordinate() const { return m_normalizeRect; }
    // Stored as given, even an empty rectangle.
    void setNormalizeCoordinate(const QRectF &rect) { m_normalizeRect = rect; }
    // How much wider its shapes' lines are drawn than their records say, as
    // the panel laid the page out: a page laid out anew for a view that was
    // zoomed keeps the zoom in its lines.
    double widthScale() const { return m_widthScale; }
    void setWidthScale(double scale) { m_widthScale = scale; }

    // Null for an index outside the page or for a record that is not a scene shape.
    LogicalShape *logicalShapeAt(int index) const;
    LogicalShape *logicalShapeById(const QString &id) const;
    QList<LogicalShape *> logicalShapes() const;
    QStringList getShapeIds() const;

private:
    QRectF m_normalizeRect;
    double m_widthScale = 1.0;
};
