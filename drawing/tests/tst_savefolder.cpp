#include "filebatch.h"
#include "savefolder.h"
#include "scenerecorder.h"
#include "shapefactory.h"
#include "testfiles.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QtTest>

#include <memory>

namespace {

// A page with finished strokes of the ids given, all of them changed.
std::unique_ptr<LogicalPage> pageWith(const QStringList &ids, const QString &pageId = QStringLiteral("p1"))
{
    auto page = std::make_unique<LogicalPage>(pageId);
    float y = 10;
    for (const QString &id : ids) {
        LogicalShape *shape = makeStroke(id, pageId, {});
        PointData start(id, 0, 10, y, 1), middle(id, 1, 40, y + 5, 1), end(id, 2, 80, y + 20, 1);
        shape->drawingStart(start);
        shape->drawingMove(middle);
        shape->drawingEnd(end);
        page->append(shape);
        y += 30;
    }
    return page;
}

LogicalShape *shapeOf(LogicalPage &page, const QString &id)
{
    return page.logicalShapeById(id);
}

// A board of one page as a user leaves it: strokes with and without
// pressure, one of them moved and coloured, and a text box.
std::unique_ptr<LogicalPage> storedBoardPage()
{
    auto page = pageWith({"a1b2c3d4e5f60718293a4b5c6d7e8f90", "s2"});
    LogicalShape *moved = page->logicalShapeById("s2");
    moved->setPenColor(QColor(0, 128, 255));
    moved->setPenWidth(4);
    moved->setTransform(QTransform::fromTranslate(30, -12.5));
    moved->setZValue(3);
    const ShapeFactory &factory = ShapeFactory::getInstance();
    LogicalShape *pressure = factory.newShape("u1", "pressed", DrawingPenStatus(ShapeTypePressureLines));
    LogicalShape *text = factory.newShape("u1", "box", DrawingPenStatus(ShapeTypeText));
    for (LogicalShape *shape : {pressure, text})
        shape->setPageId(page->id());
    PointData start("pressed", 0, 25.5f, 50, 0.5f), middle("pressed", 1, 50, 50.25f, 0.25f),
        end("pressed", 2, 75, 60, 0);
    pressure->drawingStart(start);
    pressure->drawingMove(middle);
    pressure->drawingEnd(end);
    text->setText(QString::fromUtf8("Hi \xe4\xbd\xa0\xe5\xa5\xbd\nthere"));
    text->setTextColor(QColor(0x11, 0x22, 0x33, 0x80));
    text->setFontPixelRatio(0.025);
    text->appendPoint(PointData(0, 100, 100, 1));
    text->appendPoint(PointData(1, 300, 160, 1));
    for (LogicalShape *shape : {pressure, text}) {
        shape->setIsChanged(true);
        page->append(shape);
    }
    return page;
}

void dropShape(LogicalPage &page, const QString &id)
{
    std::unique_ptr<ShapeData> shape(page.logicalShapeById(id));
    page.remove(id);
}

// Counts the syncs of the saves, and syncs for real.
struct CountingSync : DiskSync
{
    bool syncFileSystem(const QString &folder) override
    {
        ++fileSystems;
        return DiskSync::syncFileSystem(folder);
    }
    bool syncFolder(const QString &folder) override
    {
        ++folders;
        return DiskSync::syncFolder(folder);
    }

    int fileSystems = 0;
    int folders = 0;
};

} // namespace

class TestSaveFolder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void savesChangedShapesAndTheIndex();
    void indexKeepsItsOrderAndRepeats();
    void shapesLeavingThePageLoseTheirFiles();
    void folderWithoutSeparatorIsAPrefix();
    void setFolderMakesRoom();
    void noFolderWritesNothing();
    void unwritableRecordIsRetried_data();
    void unwritableRecordIsRetried();
    void interruptedSaveKeepsTheOldFiles();
    void oneSyncPerSave_data();
    void oneSyncPerSave();
    void staleTemporariesGoWhenTheFolderIsOpened_data();
    void staleTemporariesGoWhenTheFolderIsOpened();
    void safeIds_data();
    void safeIds();
    void hostileIdsTouchNoFile();
    void loadBuildsTheListedRecords();
    void loadOfNoIndex_data();
    void loadOfNoIndex();
    void boardOfTheLastVersionLoads();

private:
    QString path(const QString &name) const { return m_board + name; }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_board;
    SaveFolder m_folder;
};

void TestSaveFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_board = m_dir->path() + QStringLiteral("/board/");
    m_folder = SaveFolder();
    m_folder.setFolder(m_board);
}

void TestSaveFolder::savesChangedShapesAndTheIndex()
{
    const auto page = pageWith({"s1", "s2"});
    m_folder.savePage(page.get());

    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s1,s2"));
    for (const char *id : {"s1", "s2"}) {
        QCOMPARE(readTestFile(path(QString(id) + ".json")), ShapeDataConverter::toByteArray(shapeOf(*page, id)));
        QVERIFY(!shapeOf(*page, id)->isChanged());
    }

    // Only what changed since is written again.
    QVERIFY(writeTestFile(path("s1.json"), "kept"));
    shapeOf(*page, "s2")->appendPoint(90, 90);
    m_folder.savePage(page.get());
    QCOMPARE(readTestFile(path("s1.json")), QByteArray("kept"));
    QCOMPARE(readTestFile(path("s2.json")), ShapeDataConverter::toByteArray(shapeOf(*page, "s2")));
}

void TestSaveFolder::indexKeepsItsOrderAndRepeats()
{
    QVERIFY(writeTestFile(path("p1.data"), "s2,s3,s3"));
    const auto page = pageWith({"s1", "s2", "s3"});
    m_folder.savePage(page.get());
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s2,s3,s3,s1"));

    // A repeated id goes, every copy of it, only with its shape.
    dropShape(*page, "s3");
    m_folder.savePage(page.get());
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s2,s1"));
}

void TestSaveFolder::shapesLeavingThePageLoseTheirFiles()
{
    const auto page = pageWith({"s1", "s2"});
    m_folder.savePage(page.get());

    dropShape(*page, "s1");
    m_folder.savePage(page.get());
    QVERIFY(!QFile::exists(path("s1.json")));
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s2"));

    dropShape(*page, "s2");
    m_folder.savePage(page.get());
    QCOMPARE(testFolderEntries(m_board), QStringList());
}

void TestSaveFolder::folderWithoutSeparatorIsAPrefix()
{
    m_folder.setFolder(m_dir->path() + "/board");
    const auto page = pageWith({"s1"});
    m_folder.savePage(page.get());
    QCOMPARE(testFolderEntries(m_dir->path()), QStringList({"board", "boardp1.data", "boards1.json"}));
    QCOMPARE(testFolderEntries(m_board), QStringList());
}

void TestSaveFolder::setFolderMakesRoom()
{
    // A plain file where the folder text points goes; a folder there stays.
    const QString blocked = m_dir->path() + "/blocked";
    QVERIFY(writeTestFile(blocked));
    m_folder.setFolder(blocked);
    QVERIFY(!QFile::exists(blocked));

    m_folder.setFolder(m_board);
    QVERIFY(QFileInfo(m_board).isDir());

    m_folder.setFolder(m_dir->path() + "/a/b/c/");
    QVERIFY(QFileInfo(m_dir->path() + "/a/b/c").isDir());
    QCOMPARE(m_folder.folder(), m_dir->path() + "/a/b/c/");
}

void TestSaveFolder::noFolderWritesNothing()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_board));
    SaveFolder none;
    none.setFolder(QString());
    const auto page = pageWith({"s1"});
    none.savePage(page.get());
    const QStringList written = testFolderEntries(m_board);
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(written, QStringList());
    QVERIFY(page->logicalShapeById("s1")->isChanged());
}

void TestSaveFolder::unwritableRecordIsRetried_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only file") << true;
    QTest::newRow("folder in its place") << false;
}

void TestSaveFolder::unwritableRecordIsRetried()
{
    QFETCH(bool, readOnly);
    QFile blocker(path("s1.json"));
    if (readOnly) {
        QVERIFY(writeTestFile(blocker.fileName(), "old"));
        QVERIFY(blocker.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        QVERIFY(QDir().mkpath(blocker.fileName()));
    }
    const auto page = pageWith({"s1", "s2"});
    m_folder.savePage(page.get());
    QVERIFY(shapeOf(*page, "s1")->isChanged());
    QVERIFY(!shapeOf(*page, "s2")->isChanged());
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s1,s2"));
    if (readOnly)
        QCOMPARE(readTestFile(blocker.fileName()), QByteArray("old"));

    if (readOnly)
        QVERIFY(blocker.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    else
        QVERIFY(QDir(blocker.fileName()).removeRecursively());
    m_folder.savePage(page.get());
    QVERIFY(!shapeOf(*page, "s1")->isChanged());
    QCOMPARE(readTestFile(path("s1.json")), ShapeDataConverter::toByteArray(shapeOf(*page, "s1")));
}

void TestSaveFolder::interruptedSaveKeepsTheOldFiles()
{
    const auto page = pageWith({"s1"});
    m_folder.savePage(page.get());
    const QByteArray oldRecord = readTestFile(path("s1.json"));

    shapeOf(*page, "s1")->appendPoint(200, 200);
    page->append(makeStroke("s2", "p1", {QPointF(1, 1), QPointF(9, 9)}));
    QStringList seen;
    QByteArray onDiskAtCommit;
    m_folder.setCommitCheck([&](const QString &target) {
        seen << QFileInfo(target).fileName();
        if (target.endsWith("s1.json"))
            onDiskAtCommit = readTestFile(target);
        return false;
    });
    m_folder.savePage(page.get());

    QCOMPARE(seen, QStringList({"s1.json", "s2.json", "p1.data"}));
    QCOMPARE(onDiskAtCommit, oldRecord);
    QCOMPARE(readTestFile(path("s1.json")), oldRecord);
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s1"));
    QVERIFY(!QFile::exists(path("s2.json")));
    QVERIFY(shapeOf(*page, "s1")->isChanged());
    QCOMPARE(testFolderEntries(m_board), QStringList({"p1.data", "s1.json"}));

    m_folder.setCommitCheck(nullptr);
    m_folder.savePage(page.get());
    QCOMPARE(readTestFile(path("s1.json")), ShapeDataConverter::toByteArray(shapeOf(*page, "s1")));
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s1,s2"));
}

void TestSaveFolder::oneSyncPerSave_data()
{
    QTest::addColumn<int>("shapes");
    QTest::newRow("1 shape") << 1;
    QTest::newRow("50 shapes") << 50;
    QTest::newRow("200 shapes") << 200;
}

void TestSaveFolder::oneSyncPerSave()
{
    QFETCH(int, shapes);
    QStringList ids;
    for (int i = 0; i < shapes; ++i)
        ids << QStringLiteral("s%1").arg(i);
    const auto page = pageWith(ids);
    CountingSync sync;
    m_folder.setDiskSync(&sync);

    QVERIFY(m_folder.savePage(page.get()).landed);
    // The data of every file at once, then the names put in the folder.
    QCOMPARE(sync.fileSystems, 1);
    QCOMPARE(sync.folders, 1);
    QCOMPARE(testFolderEntries(m_board).size(), shapes + 1);

    for (LogicalShape *shape : page->logicalShapes())
        shape->appendPoint(300, 300);
    QVERIFY(m_folder.savePage(page.get()).landed);
    QCOMPARE(sync.fileSystems, 2);
    QCOMPARE(sync.folders, 2);
}

void TestSaveFolder::staleTemporariesGoWhenTheFolderIsOpened_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("names");
    QTest::newRow("folder") << "board/"
                            << "";
    QTest::newRow("prefix") << "board"
                            << "board";
}

void TestSaveFolder::staleTemporariesGoWhenTheFolderIsOpened()
{
    QFETCH(QString, folder);
    QFETCH(QString, names);
    const QString prefix = m_dir->path() + "/" + folder;
    const QString dir = QFileInfo(prefix).absolutePath();
    // What saves killed between their write and their commit left, as the
    // batch names its temporary files, and files that are none of them.
    const QStringList stale {"s1.json.Ab12Cd", "p1.data.x9Y8z7", "0123456789abcdef0123456789abcdef.json.QQQQQQ"};
    const QStringList kept {"s1.json", "p1.data", "notes.txt.Ab12Cd", "s1.json.Ab12", "a b.json.Ab12Cd"};
    for (const QString &name : stale + kept)
        QVERIFY(writeTestFile(prefix + name, "x"));
    // A save of this process under way in the same folder keeps its file.
    FileBatch underWay;
    QVERIFY(underWay.add(prefix + "s2.json", "s2"));
    const QStringList before = testFolderEntries(dir);

    SaveFolder opened;
    opened.setFolder(prefix);
    QStringList expected = before;
    for (const QString &name : stale)
        expected.removeAll(names + name);
    QCOMPARE(testFolderEntries(dir), expected);
    QCOMPARE(underWay.commit().size(), 1);
    QCOMPARE(readTestFile(prefix + "s2.json"), QByteArray("s2"));
}

void TestSaveFolder::safeIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("safe");
    QTest::newRow("local id") << "0123456789abcdef0123456789abcdef" << true;
    QTest::newRow("letters, digits, _ and -") << "Page_07-B" << true;
    QTest::newRow("longest") << QString(64, 'a') << true;
    QTest::newRow("too long") << QString(65, 'a') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent") << "../x" << false;
    QTest::newRow("dots") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("absolute") << "/etc" << false;
    QTest::newRow("drive") << "C:x" << false;
    QTest::newRow("trailing line break") << "abc\n" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("non-ASCII letter") << QStringLiteral("caf\u00e9") << false;
}

void TestSaveFolder::safeIds()
{
    QFETCH(QString, id);
    QFETCH(bool, safe);
    QCOMPARE(SaveFolder::isSafeId(id), safe);
}

void TestSaveFolder::hostileIdsTouchNoFile()
{
    // A record outside the folder that a hostile index points at, in reach of a path "../x".
    const QString outside = m_dir->path() + "/x.json";
    const auto bait = pageWith({"x"});
    QVERIFY(writeTestFile(outside, ShapeDataConverter::toByteArray(shapeOf(*bait, "x"))));
    const QStringList around = testFolderEntries(m_dir->path());

    const auto hostilePage = pageWith({"s1"}, "../x");
    m_folder.savePage(hostilePage.get());
    const auto hostileShape = pageWith({"../x", "s2"});
    m_folder.savePage(hostileShape.get());
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s2"));
    QCOMPARE(testFolderEntries(m_board), QStringList({"p1.data", "s2.json"}));
    QCOMPARE(testFolderEntries(m_dir->path()), around);
    QCOMPARE(readTestFile(outside), ShapeDataConverter::toByteArray(shapeOf(*bait, "x")));
    QVERIFY(shapeOf(*hostileShape, "../x")->isChanged());

    QVERIFY(writeTestFile(path("p2.data"), "../x,s2,p1"));
    // A record in the folder whose own ids would name files elsewhere.
    auto forged = pageWith({"p1"}, "../y");
    QVERIFY(writeTestFile(path("p1.json"), ShapeDataConverter::toByteArray(shapeOf(*forged, "p1"))));
    const SaveFolder::Loaded loaded = m_folder.load("p2");
    QVERIFY(loaded.indexed);
    QCOMPARE(int(loaded.shapes.size()), 1);
    QCOMPARE(loaded.shapes.front()->id(), QString("s2"));
    QVERIFY(!m_folder.load("../x").indexed);
}

void TestSaveFolder::loadBuildsTheListedRecords()
{
    const auto page = pageWith({"s1", "s2"});
    shapeOf(*page, "s2")->setPenColor(Qt::red);
    shapeOf(*page, "s2")->setTransform(QTransform::fromTranslate(30, 40));
    m_folder.savePage(page.get());
    // Ids whose record is missing, empty or no shape are skipped; the rest still load.
    QVERIFY(writeTestFile(path("empty.json"), QByteArray()));
    QVERIFY(writeTestFile(path("junk.json"), "{\"shapeId\":"));
    QVERIFY(writeTestFile(path("p1.data"), "gone,s2,empty,,junk,s1"));

    const SaveFolder::Loaded loaded = m_folder.load("p1");
    QVERIFY(loaded.indexed);
    QStringList ids;
    for (const auto &shape : loaded.shapes) {
        ids << shape->id();
        QCOMPARE(ShapeDataConverter::toByteArray(shape.get()),
                 ShapeDataConverter::toByteArray(shapeOf(*page, shape->id())));
        QVERIFY(!shape->isChanged());
    }
    QCOMPARE(ids, QStringList({"s2", "s1"}));
}

void TestSaveFolder::loadOfNoIndex_data()
{
    QTest::addColumn<bool>("emptyFile");
    QTest::newRow("missing index") << false;
    QTest::newRow("empty index") << true;
}

void TestSaveFolder::loadOfNoIndex()
{
    QFETCH(bool, emptyFile);
    const auto page = pageWith({"s1"});
    m_folder.savePage(page.get());
    if (emptyFile)
        QVERIFY(writeTestFile(path("p2.data"), QByteArray()));
    const SaveFolder::Loaded loaded = m_folder.load("p2");
    QVERIFY(!loaded.indexed);
    QVERIFY(loaded.shapes.empty());
}

void TestSaveFolder::boardOfTheLastVersionLoads()
{
    // Boards stored by earlier versions stay on users' disks and peers
    // exchange their records: they load unchanged, and saved again they give
    // the same files, byte for byte.
    const QString stored = QStringLiteral(NYDRAW_STORED_BOARD_DIR "/");
    const auto page = storedBoardPage();
    if (qEnvironmentVariableIsSet("NYDRAW_WRITE_GOLDEN")) {
        SaveFolder writer;
        writer.setFolder(stored);
        writer.savePage(page.get());
    }
    SaveFolder storedFolder;
    storedFolder.setFolder(stored);
    SaveFolder::Loaded loaded = storedFolder.load("p1");
    QVERIFY(loaded.indexed);
    QStringList ids;
    LogicalPage again(QStringLiteral("p1"));
    for (auto &shape : loaded.shapes) {
        ids << shape->id();
        QCOMPARE(ShapeDataConverter::toByteArray(shape.get()),
                 ShapeDataConverter::toByteArray(shapeOf(*page, shape->id())));
        shape->setIsChanged(true);
        again.append(shape.release());
    }
    QCOMPARE(ids, page->getShapeIds());

    m_folder.savePage(&again);
    const QStringList files = testFolderEntries(stored);
    QCOMPARE(testFolderEntries(m_board), files);
    for (const QString &file : files)
        QCOMPARE(readTestFile(path(file)), readTestFile(stored + file));
}

QTEST_MAIN(TestSaveFolder)
#include "tst_savefolder.moc"
