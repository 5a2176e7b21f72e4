// Feeds arbitrary bytes to every reader of the shape texts: records, stroke
// payloads, property payloads and the Base64 value forms. Whatever a peer or
// the board service sends, a reader gives a shape, a value or a refusal, and
// never crashes or leaks a half-built shape. Every shape and property a
// reader accepts then goes onto a drawing panel, which paints it: what passes
// the readers must be safe to show.
#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

namespace {

const QString pageId = QStringLiteral("p");
const QString shapeId = QStringLiteral("s");

// One panel for the whole run, made on first use and never destroyed, so it
// stays reachable to the end (a leak checker sees no leak in it).
struct Board
{
    Board()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        panel = new DrawPanel;
        panel->resize(160, 120);
        panel->setNormalizeCoordinate(QRectF(0, 0, 160, 120));
        panel->setIsAutoSave(false);
        panel->setPage(pageId);
    }

    // The shape in the place of the last one, painted.
    void show(LogicalShape *shape)
    {
        shape->setId(shapeId);
        shape->setPageId(pageId);
        panel->onShapeAdded(QString(), shape, true);
        paint();
    }

    void paint()
    {
        // The scene reports its changes on the next turn of the event loop.
        QApplication::processEvents();
        QImage image(panel->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        panel->viewport()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    }

    int argc = 1;
    char name[5] = "fuzz";
    char *argv[2] = {name, nullptr};
    QApplication *app = nullptr;
    DrawPanel *panel = nullptr;
};

Board &board()
{
    static Board *const made = new Board;
    return *made;
}

void check(LogicalShape *shape)
{
    std::unique_ptr<LogicalShape> owned(shape);
    if (!owned)
        return;
    ShapeDataConverter::toByteArray(owned.get());
    board().show(owned.release());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    board();

    check(ShapeDataConverter::fromByteArray(bytes, QRectF()));
    check(ShapeDataConverter::fromByteArray(bytes, QRectF(0, 0, 1280, 720)));
    check(ShapeDataConverter::fromJson(text, QRectF(10, 10, 0, 300)));
    check(ShapeDataConverter::fromDrawingStartArg(text, QRectF(0, 0, 800, 600)));

    QString userId, pageId, shapeId;
    QStringList shapeIds;
    int propertyId = 0;
    QVariant value;
    DrawableRemote *remote = board().panel;
    if (ShapeDataConverter::fromShapeProperty(text, userId, pageId, shapeId, propertyId, value)) {
        remote->onShapePropertyChanged(userId, ::pageId, ::shapeId, propertyId, value);
        board().paint();
    }
    if (ShapeDataConverter::fromShapeProperty(text, userId, pageId, shapeIds, propertyId, value)) {
        remote->onShapePropertyChanged(userId, ::pageId, ::shapeId, propertyId, value);
        board().paint();
    }
    ShapeDataConverter::base64ToVariant(text);
    ShapeDataConverter::transformFromByteArray(bytes);
    return 0;
}
