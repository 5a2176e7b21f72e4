#include "iniinstalledproducts.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestIniInstalledProducts : public QObject
{
    Q_OBJECT
private slots:
    void productByUpgradeCode();
    void displayVersionWritten_data();
    void displayVersionWritten();
};

void TestIniInstalledProducts::productByUpgradeCode()
{
    QTemporaryDir dir;
    IniInstalledProducts products(dir.path());
    QVERIFY(!products.product(QStringLiteral("30CADEC7F9E9B1701770902BCC38A132")));

    QSettings file(products.filePath(), QSettings::IniFormat);
    file.setValue(QStringLiteral("30CADEC7F9E9B1701770902BCC38A132/ProductName"), QStringLiteral("Orbi 学生"));
    file.setValue(QStringLiteral("30CADEC7F9E9B1701770902BCC38A132/ProductCode"),
                  QStringLiteral("{6B2E1D9A-0000-4000-8000-000000000001}"));
    file.setValue(QStringLiteral("467454E3C73DDADEDCC5187B07CD7296/ProductName"), QStringLiteral("no code"));
    file.sync();

    const auto student = products.product(QStringLiteral("30CADEC7F9E9B1701770902BCC38A132"));
    QVERIFY(student);
    QCOMPARE(student->name, QStringLiteral("Orbi 学生"));
    QCOMPARE(student->code, QStringLiteral("{6B2E1D9A-0000-4000-8000-000000000001}"));
    QVERIFY(!products.product(QStringLiteral("467454E3C73DDADEDCC5187B07CD7296")));
}

void TestIniInstalledProducts::displayVersionWritten_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("written");
    QTest::newRow("upgrade code") << "30CADEC7F9E9B1701770902BCC38A132" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("reaches another group") << "30CADEC7/ProductName" << false;
    QTest::newRow("not plain") << "abc def" << false;
}

void TestIniInstalledProducts::displayVersionWritten()
{
    QFETCH(QString, code);
    QFETCH(bool, written);
    QTemporaryDir dir;
    // The folder is made on first write.
    IniInstalledProducts products(dir.filePath(QStringLiteral("orbi")));
    QCOMPARE(products.setDisplayVersion(code, QStringLiteral("1.4.0")), written);
    QCOMPARE(QFile::exists(products.filePath()), written);
    if (written) {
        QSettings file(products.filePath(), QSettings::IniFormat);
        QCOMPARE(file.value(code + QStringLiteral("/DisplayVersion")).toString(), QStringLiteral("1.4.0"));
    }
}

QTEST_GUILESS_MAIN(TestIniInstalledProducts)
#include "tst_iniinstalledproducts.moc"
