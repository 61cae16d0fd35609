#include "core/sale/scan_feedback.h"
#include "core/util/clock.h"

#include "test_support.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList steps(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *step : list)
        out << QString::fromUtf8(step);
    return out;
}

} // namespace

class TestScanFeedback final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void duplicates_data();
    void duplicates();
    void sharedInstanceCanBeReplaced();
    void ringsGoThroughTheShell();
    void missingShellIsLoggedAndStops();
};

void TestScanFeedback::duplicates_data()
{
    // Steps: "remember CODE", "wait MS", "ask CODE" (the answer is the next expected flag).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("answers");
    QTest::newRow("nothing added yet") << steps({"ask A"}) << QList<bool>{false};
    QTest::newRow("same code at once") << steps({"remember A", "ask A"}) << QList<bool>{true};
    QTest::newRow("same code 1499 ms later") << steps({"remember A", "wait 1499", "ask A"}) << QList<bool>{true};
    QTest::newRow("1.5 s itself is no duplicate") << steps({"remember A", "wait 1500", "ask A"}) << QList<bool>{false};
    QTest::newRow("another code") << steps({"remember A", "ask B"}) << QList<bool>{false};
    QTest::newRow("codes compare exactly") << steps({"remember abc", "ask ABC"}) << QList<bool>{false};
    QTest::newRow("only the last added code counts")
        << steps({"remember A", "wait 200", "remember B", "wait 200", "ask A", "ask B"}) << QList<bool>{false, true};
    QTest::newRow("a duplicate attempt does not extend the window")
        << steps({"remember A", "wait 1000", "ask A", "wait 500", "ask A"}) << QList<bool>{true, false};
    QTest::newRow("twice within 1.5 s, again at 2 s")
        << steps({"remember A", "wait 300", "ask A", "wait 1700", "ask A"}) << QList<bool>{true, false};
}

void TestScanFeedback::duplicates()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, answers);
    VornManualClock clock;
    ScanFeedback feedback(&clock);
    QList<bool> got;
    for (const QString &step : steps) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString arg = step.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("remember"))
            feedback.remember(arg);
        else if (verb == QLatin1String("wait"))
            clock.advance(std::chrono::milliseconds(arg.toInt()));
        else
            got << feedback.isDuplicate(arg);
    }
    QCOMPARE(got, answers);
}

void TestScanFeedback::sharedInstanceCanBeReplaced()
{
    ScanFeedback &first = ScanFeedback::instance();
    QCOMPARE(&ScanFeedback::instance(), &first);
    VornManualClock clock;
    auto replacement = std::make_unique<ScanFeedback>(&clock);
    ScanFeedback *placed = replacement.get();
    ScanFeedback::setInstanceForTest(std::move(replacement));
    QCOMPARE(&ScanFeedback::instance(), placed);
    ScanFeedback::instance().remember(QStringLiteral("6901234567892"));
    clock.advance(std::chrono::milliseconds(1499));
    QVERIFY(ScanFeedback::instance().isDuplicate(QStringLiteral("6901234567892")));
    ScanFeedback::setInstanceForTest(nullptr);
    QVERIFY(!ScanFeedback::instance().isDuplicate(QStringLiteral("6901234567892")));
}

void TestScanFeedback::ringsGoThroughTheShell()
{
    QCOMPARE(ScanFeedback::ringsOf(ScanTone::ok), 1);
    QCOMPARE(ScanFeedback::ringsOf(ScanTone::duplicate), 2);
    QCOMPARE(ScanFeedback::ringsOf(ScanTone::fail), 3);
    testing::LogCapture log;
    VornManualClock clock;
    ScanFeedback::setInstanceForTest(std::make_unique<ScanFeedback>(&clock));
    const auto freshAgain = qScopeGuard([] { ScanFeedback::setInstanceForTest(nullptr); });
    bool done = false;
    [](bool *finished) -> QCoro::Task<> {
        co_await ScanFeedback::play(ScanTone::duplicate);
        *finished = true;
    }(&done);
    // Once the first ring is over, the second waits its gap on the clock.
    QTRY_VERIFY_WITH_TIMEOUT(clock.nextDueMs().has_value(), 10000);
    QCOMPARE(*clock.nextDueMs(), clock.nowMs() + ScanFeedback::kRingGap.count());
    QVERIFY(!done);
    clock.advance(ScanFeedback::kRingGap);
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(log.count(QStringLiteral("scan bell failed: ")), 0);
}

void TestScanFeedback::missingShellIsLoggedAndStops()
{
    // No "sh" on the path: the first ring fails, is logged once, and the rest are not tried.
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    testing::LogCapture log;
    testing::await(ScanFeedback::play(ScanTone::fail), 10000);
    qputenv("PATH", path);
    QCOMPARE(log.count(QStringLiteral("scan bell failed: ")), 1);
}

QTEST_GUILESS_MAIN(TestScanFeedback)
#include "tst_scan_feedback.moc"
