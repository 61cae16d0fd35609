/*
 * Checks that preferences survive into a second instance and that credential stores hand back what
 * was written until it is removed. The preferences test writes through one object, destroys it and
 * reads the same path through another. The credential tests await each read, write and removal in
 * turn, since later checks depend on the earlier calls having finished. The keychain test accepts
 * machines with and without a working keychain and adapts its expected log to the result of the
 * first write.
 */
#include "platform/credential_store.h"
#include "platform/preferences.h"

#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using testing::await;

class TestPlatform final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preferencesRoundTripAndPersist();
    void memoryCredentialStore();
    void keychainFailsClosedOrStores();
};

void TestPlatform::preferencesRoundTripAndPersist()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    {
        // The inner block destroys this instance before the second one opens the path, so nothing
        // can be answered from its memory.
        Preferences prefs(path);
        QVERIFY(!prefs.text(QStringLiteral("missing")).has_value());
        QVERIFY(!prefs.integer(QStringLiteral("missing")).has_value());
        prefs.setText(QStringLiteral("vorn_api_base_url"), QStringLiteral("https://收银.cn/api"));
        // An empty text is a stored value and must come back as one, unlike a missing key, which
        // gives no value.
        prefs.setText(QStringLiteral("empty"), QString());
        // This is 2^53 + 1, the first whole number a double cannot hold; storage that went through
        // a double would return 9007199254740992.
        prefs.setInteger(QStringLiteral("vorn_current_store_id"), 9007199254740993);
        prefs.setFlag(QStringLiteral("pos_auto_print"), false);
        // The comma inside "b,c" must not act as a separator, or two entries would come back as
        // three. The lists of one and of none must likewise stay lists instead of turning into a
        // plain text or a missing key.
        prefs.setTextList(QStringLiteral("many"), {QStringLiteral("a"), QStringLiteral("b,c")});
        prefs.setTextList(QStringLiteral("one"), {QStringLiteral("only")});
        prefs.setTextList(QStringLiteral("none"), {});
        prefs.setText(QStringLiteral("gone"), QStringLiteral("x"));
        prefs.remove(QStringLiteral("gone"));
    }
    // A second instance reads what the first wrote to disk.
    Preferences prefs(path);
    QCOMPARE(prefs.text(QStringLiteral("vorn_api_base_url")),
             std::optional<QString>(QStringLiteral("https://收银.cn/api")));
    QCOMPARE(prefs.text(QStringLiteral("empty")), std::optional<QString>(QString()));
    QCOMPARE(prefs.integer(QStringLiteral("vorn_current_store_id")), std::optional<qint64>(9007199254740993));
    // A stored false must differ from a flag that was never set, hence the comparison with an
    // optional.
    QCOMPARE(prefs.flag(QStringLiteral("pos_auto_print")), std::optional<bool>(false));
    QCOMPARE(prefs.textList(QStringLiteral("many")),
             std::optional<QStringList>({QStringLiteral("a"), QStringLiteral("b,c")}));
    QCOMPARE(prefs.textList(QStringLiteral("one")), std::optional<QStringList>(QStringList{QStringLiteral("only")}));
    QCOMPARE(prefs.textList(QStringLiteral("none")), std::optional<QStringList>(QStringList()));
    QVERIFY(!prefs.contains(QStringLiteral("gone")));
    // Text that is not a number gives no integer, where a plain conversion would give 0.
    QVERIFY(!prefs.integer(QStringLiteral("vorn_api_base_url")).has_value());
}

void TestPlatform::memoryCredentialStore()
{
    MemoryCredentialStore store;
    QVERIFY(!await(store.read(QStringLiteral("vorn_auth_token"))).has_value());
    QVERIFY(await(store.write(QStringLiteral("vorn_auth_token"), QStringLiteral("t"))));
    // Reading leaves the entry in place.
    QCOMPARE(await(store.read(QStringLiteral("vorn_auth_token"))), std::optional<QString>(QStringLiteral("t")));
    QCOMPARE(await(store.read(QStringLiteral("vorn_auth_token"))), std::optional<QString>(QStringLiteral("t")));
    await(store.remove(QStringLiteral("vorn_auth_token")));
    QVERIFY(!await(store.read(QStringLiteral("vorn_auth_token"))).has_value());
}

void TestPlatform::keychainFailsClosedOrStores()
{
    // Wherever it runs, a written secret reads back in this run and is gone after removal. Where
    // no keychain answers, the write reports failure and says so once in the log.
    testing::LogCapture log;
    // A fresh name for each run keeps entries of other runs, and of an installed program, out of
    // reach.
    const QString service = QStringLiteral("quorvel_pos_test_") + QUuid::createUuid().toString(QUuid::Id128);
    KeychainCredentialStore store(service, std::chrono::milliseconds(1500));
    const bool durable = await(store.write(QStringLiteral("k"), QStringLiteral("secret-1")));
    // The second write must replace the first, so the reads below expect secret-2 only.
    await(store.write(QStringLiteral("k"), QStringLiteral("secret-2")));
    QCOMPARE(await(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("secret-2")));
    QCOMPARE(await(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("secret-2")));
    await(store.remove(QStringLiteral("k")));
    QVERIFY(!await(store.read(QStringLiteral("k"))).has_value());

    const int lines = log.count(QStringLiteral("secure credential store unavailable"));
    // Six calls have reached the store by now; without a keychain they may leave one line between
    // them, not one each.
    QCOMPARE(lines, durable ? 0 : 1);
    // The search word matches both written values but not the expected message, which says
    // "secure".
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("secret")), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
