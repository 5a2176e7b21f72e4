// Drives pages and shapes of every kind through arbitrary sequences of drawing
// calls, point edits, mappings, hand-overs and painting. Run under the
// sanitizers it checks that nothing crashes and that page ownership neither
// leaks nor deletes a shape twice. Painting goes to an image, which needs no
// application object (and so loads no platform plugin that could leak).
#include "shapefactory.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/pagedata.h>
#include <nyDraw/shapetype.h>

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    { }
    bool atEnd() const { return m_pos >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    // Page-sized coordinates mostly, now and then normalised or far away.
    float coordinate()
    {
        const uint8_t kind = byte();
        const int value = int(byte()) << 8 | byte();
        if (kind < 200)
            return float(value % 2000) / 2;
        if (kind < 240)
            return float(value) / 65535.0f;
        return float(value - 32768) * 30.5f;
    }
    PointData point() { return PointData(coordinate(), coordinate(), float(byte()) / 200.0f); }
    QRectF rect()
    {
        const float w = byte() % 5 == 0 ? 0 : coordinate();
        return QRectF(coordinate(), coordinate(), w, coordinate());
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Every tool and shape type the factory knows, and one it does not.
const int kinds[] = {1,   17,  18,  273, 274, 288, 289, 290, 291, 304, 305, 306, 307, 308,
                     309, 310, 311, 320, 321, 322, 336, 337, 352, 512, 513, 514, 4094};

LogicalShape *newShape(uint8_t kind, const QString &id)
{
    const int status = kinds[kind % (sizeof kinds / sizeof kinds[0])];
    return ShapeFactory::getInstance().newShape("u", id, DrawingPenStatus(status));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    PageData page("page");
    std::vector<std::unique_ptr<LogicalShape>> taken;
    QImage canvas(64, 64, QImage::Format_ARGB32);
    int created = 0;

    const auto pick = [&page, &in]() -> LogicalShape * {
        if (page.shapeCount() == 0)
            return nullptr;
        return static_cast<LogicalShape *>(page.shapes()->at(in.byte() % page.shapeCount()));
    };

    for (int step = 0; step < 4000 && !in.atEnd(); ++step) {
        const uint8_t op = in.byte();
        if (op % 16 == 0) {
            if (page.shapeCount() < 12)
                page.append(newShape(in.byte(), QString::number(created++)));
            continue;
        }
        LogicalShape *shape = pick();
        if (!shape)
            continue;
        PointData p = in.point();
        switch (op % 16) {
        case 1:
            shape->drawingStart(p);
            break;
        case 2:
        case 3:
        case 4:
            shape->drawingMove(p);
            break;
        case 5:
            shape->drawingEnd(p);
            break;
        case 6:
            shape->appendPoint(p);
            break;
        case 7:
            shape->insertPoint(int(in.byte()) - 4, p.x(), p.y());
            break;
        case 8:
            shape->replacePoint(int(in.byte()) - 4, p);
            break;
        case 9:
            shape->removeAt(int(in.byte()) - 4);
            break;
        case 10:
            if (in.byte() % 2)
                shape->normalizeMapTo(in.rect());
            else
                shape->normalizedToRender(in.rect());
            break;
        case 11: {
            // Hand the shape to the caller, by id or by position.
            if (in.byte() % 2)
                page.remove(shape->id());
            else
                page.removeAt(page.shapes()->indexOf(shape));
            taken.emplace_back(shape);
            break;
        }
        case 12:
            if (!taken.empty()) {
                page.append(taken.back().release());
                taken.pop_back();
            }
            break;
        case 13: {
            // Text needs a font database, which needs an application object.
            if (shape->shapeType() == ShapeTypeText)
                break;
            QPainter painter(&canvas);
            shape->setIsPaintBasePoints(in.byte() % 2);
            shape->paint(&painter, VisualShape::ShapeStatus(1 + in.byte() % 8));
            shape->paintAssistantShapes(&painter);
            break;
        }
        case 14:
            shape->contains(p.pointF());
            shape->shape();
            shape->isInControlPoint(p.pointF());
            shape->getCenterFillArea(QSizeF(p.x(), p.y()));
            shape->setPenWidth(float(in.byte()) / 4);
            shape->setPenColor(QColor::fromRgba(0xff000000u | in.byte()));
            break;
        default:
            shape->clearPoints();
            break;
        }
    }
    return 0;
}
