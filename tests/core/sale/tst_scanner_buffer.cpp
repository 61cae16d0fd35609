#include "core/sale/vorn_scanner_buffer.h"
#include "core/util/clock.h"

#include <QTest>

using namespace std::chrono_literals;

// A script of field changes: each step is a gap in ms before it, then the field's whole new text.
struct Step {
    int gapMs;
    QString text;
};
Q_DECLARE_METATYPE(QList<Step>)

namespace {

QList<Step> typed(const QString &text, int gapMs, const QString &before = QString())
{
    QList<Step> steps;
    for (int i = 1; i <= text.size(); ++i)
        steps << Step{i == 1 ? 0 : gapMs, before + text.left(i)};
    return steps;
}

} // namespace

class TestScannerBuffer final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bursts_data();
    void bursts();
    void takeScannedResets();
    void resetsAfterSilence();
};

void TestScannerBuffer::bursts_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<bool>("isScan");
    QTest::addColumn<QString>("scanned"); // null: nothing taken

    QTest::newRow("13 characters 10 ms apart")
        << typed(QStringLiteral("6901234567892"), 10) << true << QStringLiteral("6901234567892");
    QTest::newRow("8 characters") << typed(QStringLiteral("12345678"), 10) << true << QStringLiteral("12345678");
    QTest::newRow("5 fast characters") << typed(QStringLiteral("12345"), 10) << false << QString();
    QTest::newRow("6 fast characters") << typed(QStringLiteral("123456"), 10) << true << QStringLiteral("123456");
    QTest::newRow("gaps of exactly 80 ms are fast")
        << typed(QStringLiteral("ABC123"), 80) << true << QStringLiteral("ABC123");
    QList<Step> slowInside = typed(QStringLiteral("ABC123456"), 10);
    slowInside[3].gapMs = 81;
    QTest::newRow("one gap of 81 ms makes the rest typing") << slowInside << false << QString();
    QTest::newRow("typing slowly") << typed(QStringLiteral("abcdefgh"), 150) << false << QString();
    QTest::newRow("a paste of 13 characters")
        << QList<Step>{{0, QStringLiteral("6901234567892")}} << false << QString();
    QTest::newRow("a scan into a field that holds text")
        << typed(QStringLiteral("6901234567892"), 10, QStringLiteral("abc")) << false << QString();
    QList<Step> cleared = typed(QStringLiteral("abc"), 10);
    cleared << Step{10, QString()} << typed(QStringLiteral("123456"), 10);
    cleared[4].gapMs = 10;
    QTest::newRow("a cleared field starts a new burst") << cleared << true << QStringLiteral("123456");
    QList<Step> deleted = typed(QStringLiteral("1234567"), 10);
    deleted << Step{10, QStringLiteral("123456")};
    QTest::newRow("a deletion breaks the burst") << deleted << false << QString();
    QTest::newRow("surrounding spaces are trimmed")
        << typed(QStringLiteral(" 123456 "), 5) << true << QStringLiteral("123456");
    QTest::newRow("a burst of 200 characters")
        << typed(QString(200, QLatin1Char('7')), 2) << true << QString(200, QLatin1Char('7'));
}

void TestScannerBuffer::bursts()
{
    QFETCH(QList<Step>, steps);
    QFETCH(bool, isScan);
    QFETCH(QString, scanned);
    VornManualClock clock;
    VornScannerBuffer buffer(&clock);
    bool last = false;
    for (const Step &s : steps) {
        clock.advance(std::chrono::milliseconds(s.gapMs));
        last = buffer.feed(s.text.isEmpty() ? QString() : s.text.right(1), int(s.text.size()));
    }
    QCOMPARE(last, isScan);
    QCOMPARE(buffer.isScan(), isScan);
    const std::optional<QString> taken = buffer.takeScanned();
    QCOMPARE(taken.has_value(), !scanned.isNull());
    if (taken)
        QCOMPARE(*taken, scanned);
}

void TestScannerBuffer::takeScannedResets()
{
    VornManualClock clock;
    VornScannerBuffer buffer(&clock);
    const QString code = QStringLiteral("6901234567892");
    for (int i = 1; i <= code.size(); ++i) {
        clock.advance(10ms);
        buffer.feed(code.mid(i - 1, 1), i);
    }
    QCOMPARE(buffer.takeScanned(), std::optional<QString>(code));
    QCOMPARE(buffer.takeScanned(), std::nullopt);
    QVERIFY(buffer.buffer().isEmpty());
}

void TestScannerBuffer::resetsAfterSilence()
{
    VornManualClock clock;
    VornScannerBuffer buffer(&clock);
    // Typed slowly: the rest of this burst is typing.
    buffer.feed(QStringLiteral("a"), 1);
    clock.advance(200ms);
    buffer.feed(QStringLiteral("b"), 2);
    clock.advance(599ms);
    QCOMPARE(buffer.buffer(), QStringLiteral("b"));
    clock.advance(1ms); // 600 ms after the last change
    QVERIFY(buffer.buffer().isEmpty());
    // The field still holds "ab": a scan typed after it is out of step and never recognised.
    const QString code = QStringLiteral("123456");
    for (int i = 1; i <= code.size(); ++i) {
        clock.advance(10ms);
        buffer.feed(code.mid(i - 1, 1), 2 + i);
    }
    QVERIFY(!buffer.isScan());
    // Once the field is emptied the next scan counts: the reset forgot the slow keystroke.
    clock.advance(700ms);
    buffer.feed(QString(), 0);
    for (int i = 1; i <= code.size(); ++i) {
        clock.advance(10ms);
        buffer.feed(code.mid(i - 1, 1), i);
    }
    QCOMPARE(buffer.takeScanned(), std::optional<QString>(code));
}

QTEST_GUILESS_MAIN(TestScannerBuffer)
#include "tst_scanner_buffer.moc"
