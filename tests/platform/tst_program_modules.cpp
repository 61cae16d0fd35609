// The till's own program carries App's code inside instead of loading App's library. Each module
// must still be found (beside the program or where the build writes it) and load into such a
// program, every reference it makes into App bound to the program's own copy. The test runs with
// every symbol bound when a module loads, so a reference the program does not export fails here.
#include "platform/audio_player.h"
#include "platform/credential_store.h"
#include "platform/local_database.h"
#include "platform/module_loader.h"
#include "platform/net.h"
#include "pos/screens/wechat/wechat_qr_image.h"

#include <QFile>
#include <QtTest>

namespace {

QByteArray mapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

} // namespace

class TestProgramModules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void carriesAppInside()
    {
        const QByteArray maps = mapped();
        QVERIFY(!maps.isEmpty());
        QVERIFY(!maps.contains("libquorvel_app"));
    }

    void everyModuleLoads_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QByteArray>("interfaceId");
        QTest::newRow("network") << "vorn_net" << QByteArray(VornNetModule_iid);
        QTest::newRow("sql") << "vorn_sql" << QByteArray(LocalDatabaseModule_iid);
        QTest::newRow("keychain") << "vorn_keychain" << QByteArray(KeychainModule_iid);
        QTest::newRow("audio") << "vorn_audio_qt" << QByteArray(VornAudioModule_iid);
        QTest::newRow("wechat qr") << "vorn_qr" << QByteArray(WechatQrModule_iid);
    }

    void everyModuleLoads()
    {
        QFETCH(QString, module);
        QFETCH(QByteArray, interfaceId);
        QString why;
        QObject *loaded = vornLoadModule(module, interfaceId.constData(), &why);
        QVERIFY2(loaded, qPrintable(why));
        QVERIFY(loaded->qt_metacast(interfaceId.constData()));
        QVERIFY(mapped().contains(QString(module + QStringLiteral(".so")).toUtf8()));
    }

    void theNetworkHandsOutItsBackend()
    {
        auto *net = vornLoadModule<VornNetModule>(QStringLiteral("vorn_net"));
        QVERIFY(net);
        QVERIFY(net->backend());
        QCOMPARE(net->backend(), VornNet::backend());
    }

    void aMissingModuleSaysWhy()
    {
        QString why;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("vorn_none unavailable: no such module")));
        QVERIFY(!vornLoadModule(QStringLiteral("vorn_none"), VornNetModule_iid, &why));
        QVERIFY2(why.startsWith(QStringLiteral("no such module in ")), qPrintable(why));
    }

    // A library built for another interface, or another version of it, is refused with the reason
    // and never loaded: its code would not match what the program calls.
    void aModuleForAnotherInterfaceIsRefused_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QByteArray>("interfaceId");
        QTest::addColumn<QString>("reason");
        QTest::newRow("earlier version") << "vorn_stale_module" << QByteArray(VornNetModule_iid)
                                         << "is built for interface com.quorvel.pos.NetBackend/0, this program needs "
                                            "com.quorvel.pos.NetBackend/1: not loaded";
        QTest::newRow("another interface") << "vorn_sql" << QByteArray(VornNetModule_iid)
                                           << "is built for interface com.quorvel.pos.LocalDatabase/1, this program "
                                              "needs com.quorvel.pos.NetBackend/1: not loaded";
        QTest::newRow("no plug-in id") << "vorn_plain_module" << QByteArray(VornNetModule_iid) << "is not a Qt plugin";
    }

    void aModuleForAnotherInterfaceIsRefused()
    {
        QFETCH(QString, module);
        QFETCH(QByteArray, interfaceId);
        QFETCH(QString, reason);
        const bool wasMapped = mapped().contains(QString(module + QStringLiteral(".so")).toUtf8());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(module + QStringLiteral(" unavailable: .*") +
                                                              QRegularExpression::escape(reason)));
        QString why;
        QVERIFY(!vornLoadModule(module, interfaceId.constData(), &why));
        QVERIFY2(why.contains(module + QStringLiteral(".so")), qPrintable(why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        QCOMPARE(mapped().contains(QString(module + QStringLiteral(".so")).toUtf8()), wasMapped);
    }
};

QTEST_GUILESS_MAIN(TestProgramModules)
#include "tst_program_modules.moc"
