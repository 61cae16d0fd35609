/*
 * Drives the preference store and two credential stores through writes, reads and removals. The
 * preference test fills an INI file through one instance and checks it through a second one on the
 * same path, so a value passes only if it outlives the object that wrote it. The credential tests
 * await each asynchronous call before making the next, because later checks depend on the write or
 * removal before them. The keychain test passes with or without a working keychain and ties the
 * number of log lines to what the first write reported.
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
    const PrefKey<std::optional<QString>> missingText{QLatin1StringView("missing"), std::nullopt};
    const PrefKey<std::optional<qint64>> missingNumber{QLatin1StringView("missing"), std::nullopt};
    const PrefKey<std::optional<QString>> text{QLatin1StringView("text"), std::nullopt};
    // Shares its name with the text key above but asks for a number, to see what a read of the
    // wrong kind gives.
    const PrefKey<std::optional<qint64>> textAsNumber{QLatin1StringView("text"), std::nullopt};
    const PrefKey<std::optional<QString>> empty{QLatin1StringView("empty"), std::nullopt};
    const PrefKey<std::optional<qint64>> number{QLatin1StringView("number"), std::nullopt};
    // The fallback is the opposite of the value written below, so a lost write would show up as
    // true.
    const PrefKey<bool> flag{QLatin1StringView("flag"), true};
    const PrefKey<QStringList> many{QLatin1StringView("many"), {QStringLiteral("fallback")}};
    const PrefKey<QStringList> one{QLatin1StringView("one"), {QStringLiteral("fallback")}};
    const PrefKey<std::optional<QStringList>> none{QLatin1StringView("none"), std::nullopt};
    const PrefKey<QString> gone{QLatin1StringView("gone"), QStringLiteral("fallback")};
    const PrefKey<std::optional<QString>> unset{QLatin1StringView("unset"), std::nullopt};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    {
        Preferences prefs(path);
        QVERIFY(!prefs.get(missingText).has_value());
        QVERIFY(!prefs.get(missingNumber).has_value());
        prefs.set(text, QStringLiteral("https://收银.cn/api"));
        prefs.set(empty, QString());
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour
        // through double would bring back 9007199254740992.
        prefs.set(number, 9007199254740993);
        prefs.set(flag, false);
        // INI separates list items with commas, so the comma inside "b,c" must be escaped or the
        // list would come back with three items.
        prefs.set(many, {QStringLiteral("a"), QStringLiteral("b,c")});
        prefs.set(one, {QStringLiteral("only")});
        // An empty list is a value, not an absence: the optional key must later return an empty
        // list and not nullopt.
        prefs.set(none, QStringList());
        prefs.set(gone, QStringLiteral("x"));
        prefs.remove(gone);
        prefs.set(unset, QStringLiteral("x"));
        // Writing nothing to an optional key removes it.
        prefs.set(unset, std::nullopt);
    }
    // A second instance reads what the first wrote to disk.
    Preferences prefs(path);
    QCOMPARE(prefs.get(text), std::optional<QString>(QStringLiteral("https://收银.cn/api")));
    QCOMPARE(prefs.get(empty), std::optional<QString>(QString()));
    QCOMPARE(prefs.get(number), std::optional<qint64>(9007199254740993));
    QCOMPARE(prefs.get(flag), false);
    QCOMPARE(prefs.get(many), (QStringList{QStringLiteral("a"), QStringLiteral("b,c")}));
    QCOMPARE(prefs.get(one), QStringList{QStringLiteral("only")});
    QCOMPARE(prefs.get(none), std::optional<QStringList>(QStringList()));
    QVERIFY(!prefs.contains(gone));
    QCOMPARE(prefs.get(gone), QStringLiteral("fallback"));
    QVERIFY(!prefs.contains(unset));
    // Text that is no number reads as nothing through the numeric key, not as 0.
    QVERIFY(!prefs.get(textAsNumber).has_value());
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
    // The random part gives each run its own service name, so entries left by another run cannot
    // affect the reads below.
    const QString service = QStringLiteral("quorvel_pos_test_") + QUuid::createUuid().toString(QUuid::Id128);
    KeychainCredentialStore store(service, std::chrono::milliseconds(1500));
    const bool durable = await(store.write(QStringLiteral("k"), QStringLiteral("secret-1")));
    // Overwrites the same entry; the reads must return the newer text. The result is not needed,
    // because the log check below rests on the first write.
    await(store.write(QStringLiteral("k"), QStringLiteral("secret-2")));
    QCOMPARE(await(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("secret-2")));
    QCOMPARE(await(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("secret-2")));
    await(store.remove(QStringLiteral("k")));
    QVERIFY(!await(store.read(QStringLiteral("k"))).has_value());

    const int lines = log.count(QStringLiteral("secure credential store unavailable"));
    // With a working keychain nothing is logged. Without one, two writes, three reads and a
    // removal together still log exactly one line.
    QCOMPARE(lines, durable ? 0 : 1);
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("secret")), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
