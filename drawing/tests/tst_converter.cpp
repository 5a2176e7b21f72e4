#include "shapefactory.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>
#include <nyDraw/shapetype.h>

#include <QDataStream>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using Producer = std::function<QByteArray()>;
Q_DECLARE_METATYPE(Producer)

namespace {

const QString shapeId = "0123456789abcdef0123456789abcdef";

using ShapePtr = std::unique_ptr<LogicalShape>;

ShapePtr newShape(int type, const QString &id = shapeId)
{
    ShapePtr shape(ShapeFactory::getInstance().newShape("u1", id, DrawingPenStatus(type)));
    shape->setPageId("p7");
    return shape;
}

// Points with running numbers, as the scene hands them out, drawn through the drawing calls.
void draw(LogicalShape &shape, const QVector<PointData> &points)
{
    for (int i = 0; i < points.size(); ++i) {
        PointData p = points.at(i);
        if (i == 0)
            shape.drawingStart(p);
        else if (i + 1 < points.size())
            shape.drawingMove(p);
        else
            shape.drawingEnd(p);
    }
}

ShapePtr lineFixture()
{
    ShapePtr line = newShape(ShapeTypeLine);
    line->setPenWidth(3);
    line->setPenColor(Qt::red);
    line->appendPoint(PointData(0, 10, 20, 1.7f));
    line->appendPoint(PointData(1, 110.5f, 40.25f, 0.5f));
    line->setTransform(QTransform::fromTranslate(0.1, 0.2));
    line->setZValue(5);
    return line;
}

ShapePtr textFixture()
{
    ShapePtr text = newShape(ShapeTypeText);
    text->setPenColor(QColor("#2E2E2E"));
    text->setTextColor(QColor(0x11, 0x22, 0x33, 0x80));
    text->setFontPixelRatio(0.025);
    text->setText(QString::fromUtf8("Hi \xe4\xbd\xa0\xe5\xa5\xbd\nthere"));
    text->appendPoint(PointData(0, 100, 100, 1));
    text->appendPoint(PointData(1, 300, 160, 1));
    QTransform rotated;
    rotated.rotate(30);
    text->setTransform(rotated);
    text->setZValue(12);
    return text;
}

ShapePtr pressureFixture()
{
    ShapePtr stroke = newShape(ShapeTypePressureLines);
    stroke->setPenWidth(4);
    stroke->setPenColor(QColor(0, 128, 255));
    draw(*stroke, {PointData(0, 25.5f, 50, 0.5f), PointData(1, 50, 50.25f, 0.25f), PointData(2, 75, 60, 0)});
    stroke->setZValue(3);
    return stroke;
}

QString goldenPath(const QString &name)
{
    return QStringLiteral(NYDRAW_GOLDEN_DIR "/") + name;
}

QJsonObject parse(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString withoutKey(const QByteArray &record, const QString &key)
{
    QJsonObject object = QJsonDocument::fromJson(record).object();
    object.remove(key);
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

QString withValue(const QByteArray &record, const QString &key, const QJsonValue &value)
{
    QJsonObject object = QJsonDocument::fromJson(record).object();
    object.insert(key, value);
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

// The record with one value of its first point replaced.
QString withPointValue(const QByteArray &record, const QString &key, double value)
{
    QJsonObject object = QJsonDocument::fromJson(record).object();
    QJsonArray points = object.value("points").toArray();
    QJsonObject first = points.first().toObject();
    first.insert(key, value);
    points.replace(0, first);
    object.insert("points", points);
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

QString base64Of(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// A colour as it travels, of any form and hue, as a peer could forge it.
QString forgedColour(quint8 spec, quint16 hue)
{
    return base64Of(QByteArray::fromHex("0000004300") + char(spec) + QByteArray::fromHex("ffff") + char(hue >> 8)
                    + char(hue & 0xff) + QByteArray::fromHex("000000000000"));
}

QByteArray streamed(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_9);
    stream << value;
    return bytes;
}

} // namespace

class TestShapeDataConverter : public QObject
{
    Q_OBJECT
private slots:
    void goldenTexts_data();
    void goldenTexts();
    void goldenRecordsReadBack();
    void goldenPayloadsReadBack();
    void roundTripEveryType_data();
    void roundTripEveryType();
    void badRecords_data();
    void badRecords();
    void numbersOutOfRange_data();
    void numbersOutOfRange();
    void colourForms();
    void pointIndexAndPressure();
    void pointPayloadsAsQtWritesThem_data();
    void pointPayloadsAsQtWritesThem();
    void pointNumbersAsQtWritesThem();
    void recordMapsIntoRect();
    void recordWithoutPoints();
    void recordsAreUtf8();
    void startPayload();
    void propertyValueKinds_data();
    void propertyValueKinds();
    void propertyListKeepsEmptyIds();
    void publicStrings();
    void transformForm();
    void operateArt();
    void barePointNormalisation();
};

void TestShapeDataConverter::goldenTexts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Producer>("produce");

    QTest::newRow("line record") << "record-line.json"
                                 << Producer([] { return ShapeDataConverter::toByteArray(lineFixture().get()); });
    QTest::newRow("text record") << "record-text.json"
                                 << Producer([] { return ShapeDataConverter::toByteArray(textFixture().get()); });
    QTest::newRow("pressure record") << "record-pressure.json" << Producer([] {
        return ShapeDataConverter::toByteArray(pressureFixture().get());
    });
    QTest::newRow("drawing start") << "drawing-start.json" << Producer([] {
        ShapePtr line = lineFixture();
        return ShapeDataConverter::toDrawingStartArg(line.get(), PointData(shapeId, 0, 0.25f, 0.75f, 1)).toUtf8();
    });
    QTest::newRow("drawing start of a text") << "drawing-start-text.json" << Producer([] {
        ShapePtr text = textFixture();
        return ShapeDataConverter::toDrawingStartArg(text.get(), PointData(shapeId, 0, 0.1f, 0.2f, 1)).toUtf8();
    });
    QTest::newRow("drawing move") << "drawing-move.json" << Producer([] {
        ShapePtr line = lineFixture();
        return ShapeDataConverter::toDrawingMoveArg(line.get(), PointData(shapeId, 4, 0.5f, 0.125f, 1.7f)).toUtf8();
    });
    QTest::newRow("drawing end") << "drawing-end.json" << Producer([] {
        ShapePtr line = lineFixture();
        return ShapeDataConverter::toDrawingEndArg(line.get(), PointData(shapeId, 5, 0.625f, 0.5f, 0.5f)).toUtf8();
    });
    QTest::newRow("transform property") << "property-transform.json" << Producer([] {
        QTransform t(1.5, 0, 0, 0, 1.5, 0, 123.456789, -5, 1);
        return ShapeDataConverter::toShapeProperty("u1", "p7", shapeId, PropertyTransform, t).toUtf8();
    });
    QTest::newRow("text property, list form") << "property-text.json" << Producer([] {
        return ShapeDataConverter::toShapeProperty("u1", "p7", QStringList {"a1", "b2"}, PropertyText,
                                                   QString::fromUtf8("H\xc3\xa9 \xe4\xbd\xa0"))
            .toUtf8();
    });
    QTest::newRow("colour property") << "property-colour.json" << Producer([] {
        return ShapeDataConverter::toShapeProperty("u1", "p7", shapeId, PropertyTextColor, QColor(255, 0, 0)).toUtf8();
    });
    QTest::newRow("width property") << "property-width.json" << Producer([] {
        return ShapeDataConverter::toShapeProperty("u1", "p7", shapeId, PropertyPenWidth, QVariant(2.5f)).toUtf8();
    });
    QTest::newRow("operate art") << "operate-art.txt" << Producer([] {
        return ShapeDataConverter::toShapeOperateArt("u1", "p7", {"s1", "s2"}).toUtf8();
    });
}

// The texts travel between peers and to the board service: their bytes are pinned.
void TestShapeDataConverter::goldenTexts()
{
    QFETCH(QString, file);
    QFETCH(Producer, produce);
    const QByteArray actual = produce();
    QFile golden(goldenPath(file));
    if (qEnvironmentVariableIsSet("NYDRAW_WRITE_GOLDEN")) {
        QVERIFY(golden.open(QIODevice::WriteOnly));
        golden.write(actual);
        QSKIP("golden file written");
    }
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(file));
    QCOMPARE(actual, golden.readAll());
}

void TestShapeDataConverter::goldenRecordsReadBack()
{
    for (const char *file : {"record-line.json", "record-text.json", "record-pressure.json"}) {
        QFile golden(goldenPath(file));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        const QByteArray bytes = golden.readAll();
        ShapePtr shape(ShapeDataConverter::fromByteArray(bytes, QRectF()));
        QVERIFY2(shape, qPrintable(file));
        QVERIFY(!shape->isChanged());
        QCOMPARE(ShapeDataConverter::toByteArray(shape.get()), bytes);
    }
}

void TestShapeDataConverter::goldenPayloadsReadBack()
{
    QFile start(goldenPath("drawing-start-text.json"));
    QVERIFY(start.open(QIODevice::ReadOnly));
    ShapePtr text(ShapeDataConverter::fromDrawingStartArg(QString::fromUtf8(start.readAll()), QRectF()));
    QVERIFY(text);
    QCOMPARE(text->shapeType(), int(ShapeTypeText));
    QCOMPARE(text->textColor(), QColor(0x11, 0x22, 0x33, 0x80));
    QCOMPARE(text->fontPixelRatio(), 0.025);
    QCOMPARE(text->zValue(), 12.0);
    QCOMPARE(text->points()->first().pointF(), QPointF(0.1f, 0.2f));

    QFile property(goldenPath("property-transform.json"));
    QVERIFY(property.open(QIODevice::ReadOnly));
    QString userId, pageId, id;
    int propertyId = -1;
    QVariant value;
    QVERIFY(ShapeDataConverter::fromShapeProperty(QString::fromUtf8(property.readAll()), userId, pageId, id, propertyId,
                                                  value));
    QCOMPARE(propertyId, int(PropertyTransform));
    QCOMPARE(value.value<QTransform>(), QTransform(1.5, 0, 0, 0, 1.5, 0, 123.456789, -5, 1));
    QCOMPARE(id, shapeId);
}

void TestShapeDataConverter::roundTripEveryType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("readAs");
    const int types[] = {273, 274, 288, 289, 290, 291, 304, 305, 306, 307, 308,
                         309, 310, 311, 320, 321, 336, 337, 352, 512, 513, 514};
    for (int type : types)
        QTest::addRow("%d", type) << type << (type == ShapeTypeImage ? int(ShapeTypeRectangle) : type);
}

void TestShapeDataConverter::roundTripEveryType()
{
    QFETCH(int, type);
    QFETCH(int, readAs);
    ShapePtr shape = newShape(type);
    shape->setPenWidth(3);
    shape->setPenColor(QColor(10, 200, 30, 200));
    if (type == ShapeTypeText) {
        shape->setText(QString::fromUtf8("Zeile \xc3\xbc\nline"));
        shape->setTextColor(Qt::blue);
        shape->setFontPixelRatio(0.02);
    }
    draw(*shape,
         {PointData(0, 100, 100, 0.5f), PointData(1, 140, 160, 0.75f), PointData(2, 220, 180, 1),
          PointData(3, 260, 240, 0.25f)});
    shape->setTransform(QTransform(1, 0.5, 0, -0.5, 1, 0, 30, -40, 1));
    shape->setZValue(7);

    const QByteArray written = ShapeDataConverter::toByteArray(shape.get());
    ShapePtr read(ShapeDataConverter::fromByteArray(written, QRectF()));
    QVERIFY(read);
    QCOMPARE(read->shapeType(), readAs);
    QCOMPARE(read->pointCount(), shape->pointCount());
    QCOMPARE(read->transform(), shape->transform());
    if (readAs == type)
        QCOMPARE(read->boundingRect(), shape->boundingRect());
    QCOMPARE(ShapeDataConverter::toByteArray(read.get()), written);
}

void TestShapeDataConverter::badRecords_data()
{
    QTest::addColumn<QString>("record");
    const QByteArray line = ShapeDataConverter::toByteArray(lineFixture().get());
    const QByteArray text = ShapeDataConverter::toByteArray(textFixture().get());

    QTest::newRow("not JSON") << "{\"userId\": ";
    QTest::newRow("array") << "[1, 2]";
    QTest::newRow("empty") << "";
    for (const char *key : {"userId", "pageId", "shapeType", "shapeId", "transform", "penWidth", "penColor", "status"})
        QTest::addRow("no %s", key) << withoutKey(line, key);
    for (const char *key : {"text", "textColor", "fontPixelRatio"})
        QTest::addRow("text shape without %s", key) << withoutKey(text, key);
    QTest::newRow("text not Base64") << withValue(text, "text", "SGk*gd29ybGQ=");
    QTest::newRow("transform short") << withValue(line, "transform", base64Of(QByteArray(64, 0)));
    QTest::newRow("transform long") << withValue(line, "transform", base64Of(QByteArray(80, 0)));
    QTest::newRow("transform empty") << withValue(line, "transform", "");
    QTest::newRow("transform not Base64") << withValue(line, "transform", QString(96, QChar('!')));
    QTest::newRow("transform not a text") << withValue(line, "transform", 42);
    for (int type : {0, 1, 17, 275, 322, 4094, -288})
        QTest::addRow("type %d", type) << withValue(line, "shapeType", type);
}

void TestShapeDataConverter::badRecords()
{
    QFETCH(QString, record);
    ShapePtr shape(ShapeDataConverter::fromJson(record, QRectF(0, 0, 800, 600)));
    QVERIFY(!shape);
}

enum Reader { Record, Start, Property };

void TestShapeDataConverter::numbersOutOfRange_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    const QByteArray line = ShapeDataConverter::toByteArray(lineFixture().get());
    const QByteArray text = ShapeDataConverter::toByteArray(textFixture().get());
    const QByteArray start
        = ShapeDataConverter::toDrawingStartArg(lineFixture().get(), PointData(shapeId, 0, 0.5f, 0.5f, 1)).toUtf8();
    const QByteArray textStart
        = ShapeDataConverter::toDrawingStartArg(textFixture().get(), PointData(shapeId, 0, 0.5f, 0.5f, 1)).toUtf8();
    const auto transform = [&](const QTransform &t) {
        return withValue(line, "transform", base64Of(ShapeDataConverter::transformToByteArray(t)));
    };
    const auto property = [](int propertyId, const QVariant &value) {
        return ShapeDataConverter::toShapeProperty("u1", "p7", shapeId, propertyId, value);
    };
    const qreal nan = qQNaN();

    QTest::newRow("record as written") << int(Record) << QString::fromUtf8(line) << true;
    QTest::newRow("record: stacking 1e20") << int(Record) << withValue(line, "zValue", 1e20) << false;
    QTest::newRow("record: stacking -1e20") << int(Record) << withValue(line, "zValue", -1e20) << false;
    QTest::newRow("record: pen width 1e30") << int(Record) << withValue(line, "penWidth", 1e30) << false;
    QTest::newRow("record: pen width below 0") << int(Record) << withValue(line, "penWidth", -1) << false;
    QTest::newRow("record: text size ratio 1e10") << int(Record) << withValue(text, "fontPixelRatio", 1e10) << false;
    QTest::newRow("record: text size ratio below 0") << int(Record) << withValue(text, "fontPixelRatio", -0.1) << false;
    QTest::newRow("record: point at 1e30") << int(Record) << withPointValue(line, "x", 1e30) << false;
    QTest::newRow("record: point at -1e7") << int(Record) << withPointValue(line, "y", -1e7) << false;
    QTest::newRow("record: pressure 5") << int(Record) << withPointValue(line, "pressure", 5) << false;
    QTest::newRow("record: transform scaled by 2") << int(Record) << transform(QTransform::fromScale(2, 2)) << true;
    QTest::newRow("record: projective transform")
        << int(Record) << transform(QTransform(1, 0, 0.01, 0, 1, 0, 0, 0, 1)) << false;
    QTest::newRow("record: transform not a number")
        << int(Record) << transform(QTransform(nan, 0, 0, 1, 0, 0)) << false;
    QTest::newRow("record: transform blown up") << int(Record) << transform(QTransform::fromScale(1e6, 1e6)) << false;
    QTest::newRow("record: transform collapsed") << int(Record) << transform(QTransform::fromScale(0, 0)) << false;
    QTest::newRow("record: moved 1e9 away") << int(Record) << transform(QTransform::fromTranslate(1e9, 0)) << false;

    QTest::newRow("start as written") << int(Start) << QString::fromUtf8(start) << true;
    QTest::newRow("start: stacking 1e20") << int(Start) << withValue(start, "zValue", 1e20) << false;
    QTest::newRow("start: pen width 1e30") << int(Start) << withValue(start, "penWidth", 1e30) << false;
    QTest::newRow("start: point at 1e30") << int(Start) << withValue(start, "x", 1e30) << false;
    QTest::newRow("start: pressure below 0") << int(Start) << withValue(start, "pressure", -1) << false;
    QTest::newRow("start: text size ratio 1e10") << int(Start) << withValue(textStart, "fontPixelRatio", 1e10) << false;

    QTest::newRow("property: pen width 4") << int(Property) << property(PropertyPenWidth, 4.0) << true;
    QTest::newRow("property: pen width 1e30") << int(Property) << property(PropertyPenWidth, 1e30) << false;
    QTest::newRow("property: pen width not a number") << int(Property) << property(PropertyPenWidth, nan) << false;
    QTest::newRow("property: transform scaled by 2")
        << int(Property) << property(PropertyTransform, QTransform::fromScale(2, 2)) << true;
    QTest::newRow("property: projective transform")
        << int(Property) << property(PropertyTransform, QTransform(1, 0, 0.01, 0, 1, 0, 0, 0, 1)) << false;
    QTest::newRow("property: transform not a number")
        << int(Property) << property(PropertyTransform, QTransform(1, 0, 0, 1, nan, 0)) << false;
    QTest::newRow("property: transform blown up")
        << int(Property) << property(PropertyTransform, QTransform::fromScale(1e6, 1)) << false;
}

// A number out of range refuses its whole text, as a malformed one does.
void TestShapeDataConverter::numbersOutOfRange()
{
    QFETCH(int, reader);
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    const QRectF page(0, 0, 800, 600);
    if (reader == Property) {
        QString userId, pageId, id;
        int propertyId = -1;
        QVariant value;
        QCOMPARE(ShapeDataConverter::fromShapeProperty(text, userId, pageId, id, propertyId, value), accepted);
        return;
    }
    const ShapePtr shape(reader == Record ? ShapeDataConverter::fromJson(text, page)
                                          : ShapeDataConverter::fromDrawingStartArg(text, page));
    QCOMPARE(shape != nullptr, accepted);
}

void TestShapeDataConverter::colourForms()
{
    const QByteArray line = ShapeDataConverter::toByteArray(lineFixture().get());
    QCOMPARE(QJsonDocument::fromJson(line).object().value("penColor").toString(), QString("#ffff0000"));
    for (const char *form : {"#ff0000", "#ffff0000", "red"}) {
        ShapePtr read(ShapeDataConverter::fromJson(withValue(line, "penColor", form), QRectF()));
        QVERIFY(read);
        QCOMPARE(read->penColor(), QColor(255, 0, 0));
    }
}

void TestShapeDataConverter::pointIndexAndPressure()
{
    ShapePtr line = newShape(ShapeTypeLine);
    line->appendPoint(PointData(10, 10, 1.7f));
    line->appendPoint(PointData(20, 20, 1));
    line->appendPoint(PointData(40, 30, 0.25f));
    const QJsonArray points
        = QJsonDocument::fromJson(ShapeDataConverter::toByteArray(line.get())).object().value("points").toArray();
    QVERIFY(!points.at(0).toObject().contains("index"));
    QCOMPARE(points.at(0).toObject().value("pressure").toDouble(), 1.0);

    ShapePtr read(ShapeDataConverter::fromByteArray(ShapeDataConverter::toByteArray(line.get()), QRectF()));
    QVERIFY(read);
    QCOMPARE(read->points()->at(0).index(), 0);
    QCOMPARE(read->points()->at(1).index(), 0);
    QCOMPARE(read->points()->at(2).index(), -1);
    QCOMPARE(read->points()->at(0).shapeId(), shapeId);

    // Live payloads carry the pressure as it is.
    const QJsonObject moved = parse(ShapeDataConverter::toDrawingMoveArg(line.get(), PointData(10, 10, 1.7f)));
    QCOMPARE(moved.value("pressure").toDouble(), double(1.7f));
}

void TestShapeDataConverter::pointPayloadsAsQtWritesThem_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("pressure");
    QTest::newRow("fractions") << "u1" << 0.1f << 0.3f;
    QTest::newRow("whole numbers") << "u1" << 2.0f << 1.0f;
    QTest::newRow("negative zero, negative") << "u1" << -0.0f << -0.75f;
    QTest::newRow("tiny and huge") << "u1" << 1e-7f << 3e30f;
    QTest::newRow("beyond whole doubles") << "u1" << 1e17f << 0.5f;
    QTest::newRow("not finite") << "u1" << std::numeric_limits<float>::infinity() << std::nanf("");
    QTest::newRow("id with quote") << "a\"b" << 0.5f << 0.5f;
    QTest::newRow("id beyond ASCII") << QString::fromUtf8("\xe4\xbd\xa0\t") << 0.5f << 0.5f;
}

void TestShapeDataConverter::pointPayloadsAsQtWritesThem()
{
    QFETCH(QString, userId);
    QFETCH(float, x);
    QFETCH(float, pressure);
    ShapePtr line = lineFixture();
    line->setUserId(userId);
    const PointData point(shapeId, 7, x, 0.25f, pressure);
    QJsonObject expected {{"userId", userId}, {"pageId", "p7"}, {"shapeId", shapeId},          {"index", 7},
                          {"x", double(x)},   {"y", 0.25},      {"pressure", double(pressure)}};
    const auto written = [](const QJsonObject &object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    };
    QCOMPARE(ShapeDataConverter::toDrawingMoveArg(line.get(), point), written(expected));
    expected.insert("pointCount", line->pointCount());
    QCOMPARE(ShapeDataConverter::toDrawingEndArg(line.get(), point), written(expected));
}

void TestShapeDataConverter::pointNumbersAsQtWritesThem()
{
    // Floats of every magnitude the payloads can carry, each as Qt's writer gives it.
    ShapePtr line = lineFixture();
    quint32 seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float fraction = float(seed >> 8) / float(1 << 24);
        const float x = i % 2 ? fraction : std::ldexp(fraction - 0.5f, (i % 80) - 40);
        const QString expected = QString::fromUtf8(QJsonDocument(QJsonObject {{"x", double(x)}}).toJson());
        const QString text = ShapeDataConverter::toDrawingMoveArg(line.get(), PointData(shapeId, i, x, 0, 0));
        QVERIFY2(text.contains(expected.section('\n', 1, 1) + QLatin1String(",\n")), qPrintable(text));
    }
}

void TestShapeDataConverter::recordMapsIntoRect()
{
    ShapePtr line = newShape(ShapeTypeLine);
    line->appendPoint(0.5f, 0.5f);
    line->appendPoint(0.75f, 1);
    line->setTransform(QTransform::fromTranslate(0.1, 0.2));
    const QByteArray record = ShapeDataConverter::toByteArray(line.get());

    ShapePtr asWritten(ShapeDataConverter::fromByteArray(record, QRectF()));
    QCOMPARE(asWritten->points()->first().pointF(), QPointF(0.5, 0.5));
    QCOMPARE(asWritten->transform().dx(), 0.1);

    ShapePtr mapped(ShapeDataConverter::fromByteArray(record, QRectF(0, 0, 1000, 500)));
    QCOMPARE(mapped->points()->first().pointF(), QPointF(500, 250));
    QCOMPARE(mapped->points()->last().pointF(), QPointF(750, 500));
    QCOMPARE(mapped->transform().dx(), 100.0);
    QCOMPARE(mapped->transform().dy(), 100.0);
    QVERIFY(!mapped->isChanged());

    // A text shape takes its size from the width it is shown at.
    ShapePtr text(ShapeDataConverter::fromByteArray(ShapeDataConverter::toByteArray(textFixture().get()),
                                                    QRectF(0, 0, 1000, 500)));
    QCOMPARE(text->textSize(), 25);
    QCOMPARE(text->text(), textFixture()->text());
}

void TestShapeDataConverter::recordWithoutPoints()
{
    ShapePtr text = newShape(ShapeTypeText);
    text->setStatus(VisualShape::Editing);
    const QByteArray record = ShapeDataConverter::toByteArray(text.get());
    ShapePtr read(ShapeDataConverter::fromJson(withoutKey(withoutKey(record, "text").toUtf8(), "zValue"), QRectF()));
    QVERIFY(read);
    QCOMPARE(read->pointCount(), 0);
    QCOMPARE(read->status(), VisualShape::Editing);
    QCOMPARE(read->zValue(), 0.0);
    QVERIFY(read->text().isEmpty());
}

void TestShapeDataConverter::recordsAreUtf8()
{
    ShapePtr line = newShape(ShapeTypeLine, QString::fromUtf8("\xe5\xbd\xa2\xe7\x8a\xb6"));
    line->setUserId(QString::fromUtf8("\xe8\x80\x81\xe5\xb8\x88"));
    line->appendPoint(1, 1);
    ShapePtr read(ShapeDataConverter::fromJson(ShapeDataConverter::toJson(line.get()), QRectF()));
    QVERIFY(read);
    QCOMPARE(read->userId(), line->userId());
    QCOMPARE(read->id(), line->id());
}

void TestShapeDataConverter::startPayload()
{
    ShapePtr line = lineFixture();
    const QString payload = ShapeDataConverter::toDrawingStartArg(line.get(), PointData(shapeId, 3, 0.5f, 0.25f, 0.5f));
    ShapePtr started(ShapeDataConverter::fromDrawingStartArg(payload, QRectF(100, 0, 800, 400)));
    QVERIFY(started);
    QCOMPARE(started->shapeType(), int(ShapeTypeLine));
    QCOMPARE(started->pageId(), QString("p7"));
    QCOMPARE(started->penWidth(), 3.0f);
    QCOMPARE(started->penColor(), QColor(Qt::red));
    QCOMPARE(started->zValue(), 5.0);
    QCOMPARE(started->status(), VisualShape::Drawing);
    QCOMPARE(started->pointCount(), 1);
    const PointData &p = started->points()->first();
    QCOMPARE(p.pointF(), QPointF(500, 100));
    QCOMPARE(p.index(), 3);
    QCOMPARE(p.pressure(), 0.5f);

    ShapePtr text = textFixture();
    QJsonObject textStart = parse(ShapeDataConverter::toDrawingStartArg(text.get(), PointData()));
    textStart.remove("fontPixelRatio");
    QVERIFY(!ShapeDataConverter::fromDrawingStartArg(QJsonDocument(textStart).toJson(), QRectF()));
    QJsonObject unknown = parse(payload);
    unknown.insert("shapeType", 999);
    QVERIFY(!ShapeDataConverter::fromDrawingStartArg(QJsonDocument(unknown).toJson(), QRectF()));
    unknown.remove("penColor");
    unknown.insert("shapeType", 273);
    QVERIFY(!ShapeDataConverter::fromDrawingStartArg(QJsonDocument(unknown).toJson(), QRectF()));
}

void TestShapeDataConverter::propertyValueKinds_data()
{
    QTest::addColumn<int>("propertyId");
    QTest::addColumn<QString>("value"); // as it travels
    QTest::addColumn<bool>("accepted");
    const auto b64 = [](const QVariant &v) {
        return ShapeDataConverter::variantToBase64(v);
    };

    QTest::newRow("width as float") << 0 << b64(2.5f) << true;
    QTest::newRow("width as int") << 0 << b64(3) << true;
    QTest::newRow("width as text") << 0 << b64(QString("3")) << false;
    QTest::newRow("pen colour") << 1 << b64(QColor(Qt::red)) << true;
    QTest::newRow("pen colour as text") << 1 << b64(QString("#ff0000")) << false;
    QTest::newRow("transform") << 3 << b64(QTransform::fromScale(2, 2)) << true;
    QTest::newRow("transform as bytes") << 3 << b64(QByteArray(72, 0)) << false;
    QTest::newRow("text") << 4 << b64(QString("abc")) << true;
    QTest::newRow("text as colour") << 4 << b64(QColor(Qt::red)) << false;
    QTest::newRow("text colour") << 7 << b64(QColor(Qt::blue)) << true;
    QTest::newRow("text colour in HSV") << 7 << b64(QColor::fromHsv(359, 255, 255)) << true;
    QTest::newRow("text colour without hue") << 7 << b64(QColor::fromHsl(-1, 0, 128)) << true;
    QTest::newRow("text colour of no form") << 7 << forgedColour(0x80, 0) << false;
    QTest::newRow("pen colour of no form") << 1 << forgedColour(9, 0) << false;
    QTest::newRow("text colour of no colour") << 7 << forgedColour(0, 0) << false;
    QTest::newRow("text colour, hue beyond the circle") << 7 << forgedColour(QColor::Hsv, 36000) << false;
    QTest::newRow("pen colour, hue beyond the circle") << 1 << forgedColour(QColor::Hsl, 40000) << false;
    QTest::newRow("unused id 2") << 2 << b64(QColor(Qt::blue)) << false;
    QTest::newRow("unknown id") << 9 << b64(1.0) << false;
    QTest::newRow("a map is never built") << 4 << b64(QVariantMap {{"a", 1}}) << false;
    QTest::newRow("a user type is never built")
        << 4 << base64Of(QByteArray::fromHex("00000400") + QByteArray(8, 'x')) << false;
    QTest::newRow("trailing bytes") << 4 << base64Of(streamed(QString("abc")) + "junk") << false;
    QTest::newRow("cut short") << 4 << base64Of(streamed(QString("abc")).left(9)) << false;
    QTest::newRow("not Base64") << 4 << "!!!!" << false;
}

void TestShapeDataConverter::propertyValueKinds()
{
    QFETCH(int, propertyId);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    QJsonObject payload {
        {"userId", "u1"}, {"pageId", "p7"}, {"shapeId", "s1"}, {"propertyId", propertyId}, {"value", value}};
    QString userId = "untouched", pageId, id;
    int readId = -1;
    QVariant readValue;
    QCOMPARE(
        ShapeDataConverter::fromShapeProperty(QJsonDocument(payload).toJson(), userId, pageId, id, readId, readValue),
        accepted);
    if (!accepted) {
        QCOMPARE(userId, QString("untouched"));
        QCOMPARE(readId, -1);
        return;
    }
    QCOMPARE(userId, QString("u1"));
    QCOMPARE(readId, propertyId);
    QCOMPARE(ShapeDataConverter::variantToBase64(readValue), value);
}

void TestShapeDataConverter::propertyListKeepsEmptyIds()
{
    const QString payload
        = ShapeDataConverter::toShapeProperty("u1", "p7", QStringList {"a", "", "b"}, PropertyText, QString("x"));
    QString userId, pageId;
    QStringList ids {"old"};
    int propertyId = -1;
    QVariant value;
    QVERIFY(ShapeDataConverter::fromShapeProperty(payload, userId, pageId, ids, propertyId, value));
    QCOMPARE(ids, QStringList({"a", "", "b"}));
    QCOMPARE(value.toString(), QString("x"));

    // The single-shape reader does not take the list form.
    QString id;
    QVERIFY(!ShapeDataConverter::fromShapeProperty(payload, userId, pageId, id, propertyId, value));
}

void TestShapeDataConverter::publicStrings()
{
    const auto decoded = [](const QString &text) {
        return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
    };
    QCOMPARE(decoded(ShapeDataConverter::toPublicString(PropertyTransform, QTransform())),
             QString("1,0,0,0,1,0,0,0,1"));
    QCOMPARE(
        decoded(ShapeDataConverter::toPublicString(PropertyTransform, QTransform::fromTranslate(123.456789, 1234567))),
        QString("1,0,0,0,1,0,123.457,1.23457e+06,1"));
    QCOMPARE(decoded(ShapeDataConverter::toPublicString(PropertyText, QString::fromUtf8("\xc3\xa9"))),
             QString::fromUtf8("\xc3\xa9"));
    QVERIFY(ShapeDataConverter::toPublicString(PropertyPenColor, QColor(Qt::red)).isEmpty());
    QVERIFY(ShapeDataConverter::toPublicString(PropertyTransform, QString("x")).isEmpty());

    const auto encoded = [](const char *text) {
        return QString::fromLatin1(QByteArray(text).toBase64());
    };
    QVERIFY(!ShapeDataConverter::fromPublicString(PropertyTransform, encoded("1,0,0,0,1,0,0,0")).isValid());
    const QVariant nine = ShapeDataConverter::fromPublicString(PropertyTransform, encoded("2,0,0,0,2,0,5,6,1"));
    QCOMPARE(nine.userType(), int(QMetaType::QByteArray));
    QCOMPARE(ShapeDataConverter::transformFromByteArray(nine.toByteArray()), QTransform(2, 0, 0, 0, 2, 0, 5, 6, 1));
    QCOMPARE(ShapeDataConverter::fromPublicString(PropertyText, encoded("hi")).toString(), QString("hi"));
    QVERIFY(!ShapeDataConverter::fromPublicString(PropertyText, QString()).isValid());
    QVERIFY(!ShapeDataConverter::fromPublicString(PropertyPenWidth, encoded("2")).isValid());
}

void TestShapeDataConverter::transformForm()
{
    const QByteArray identity = ShapeDataConverter::transformToByteArray(QTransform());
    QCOMPARE(identity.size(), 72);
    QCOMPARE(identity.toHex().left(16), QByteArray("3ff0000000000000")); // 1.0, big-endian
    QCOMPARE(identity.toBase64().size(), 96);
    QCOMPARE(ShapeDataConverter::transformFromByteArray(identity), QTransform());
    // Entries the bytes do not reach read as 0.
    const QTransform cut = ShapeDataConverter::transformFromByteArray(identity.left(32));
    QCOMPARE(cut.m11(), 1.0);
    QCOMPARE(cut.m22(), 0.0);
    QCOMPARE(cut.m33(), 0.0);
}

void TestShapeDataConverter::operateArt()
{
    QCOMPARE(ShapeDataConverter::toShapeOperateArt("u1", "p7", {"s1", "s2"}), QString("u1|p7|s1,s2"));
    QCOMPARE(ShapeDataConverter::toShapeOperateArt("u1", "p7", {}), QString("u1|p7|"));
}

void TestShapeDataConverter::barePointNormalisation()
{
    QPointF p(5, 7);
    ShapeDataConverter::normalizeMapTo(p, QRectF(0, 0, 1e-13, 10));
    QCOMPARE(p, QPointF(5, 7));
    ShapeDataConverter::normalizeMapTo(p, QRectF(1, 2, 1e-11, 10));
    QCOMPARE(p.x(), 4e11);
    QCOMPARE(p.y(), 0.5);
    p = QPointF(0.5, 0.25);
    ShapeDataConverter::normalizedToRender(p, QRectF(100, 100, 800, 400));
    QCOMPARE(p, QPointF(500, 200));
}

QTEST_MAIN(TestShapeDataConverter)
#include "tst_converter.moc"
