// The till's own program carries App's code inside instead of loading App's library. Each module
// must still be found (beside the program or where the build writes it) and load into such a
// program, every reference it makes into App bound to the program's own copy. The test runs with
// every symbol bound when a module loads, so a reference the program does not export fails here.
#include "platform/module_loader.h"

#include <QFile>
#include <QtTest>

class TestProgramModules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void carriesAppInside()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("libquorvel_app"));
    }

    void everyModuleLoads_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QByteArray>("symbol");
        QTest::newRow("network") << "vorn_net" << QByteArray("vorn_net_backend");
        QTest::newRow("sql") << "vorn_sql" << QByteArray("vorn_sql_open");
        QTest::newRow("keychain") << "vorn_keychain" << QByteArray("vorn_create_keychain_store");
        QTest::newRow("audio") << "vorn_audio_qt" << QByteArray("vorn_create_audio_player");
        QTest::newRow("wechat qr") << "vorn_qr" << QByteArray("vorn_qr_render");
    }

    void everyModuleLoads()
    {
        QFETCH(QString, module);
        QFETCH(QByteArray, symbol);
        QString why;
        QVERIFY2(vornResolveModule(module, symbol.constData(), &why), qPrintable(why));
    }

    void aMissingModuleSaysWhy()
    {
        QString why;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("vorn_none unavailable")));
        QVERIFY(!vornResolveModule(QStringLiteral("vorn_none"), "anything", &why));
        QVERIFY(!why.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProgramModules)
#include "tst_program_modules.moc"
