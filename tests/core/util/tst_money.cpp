/*
 * Checks how an amount is written as text and how it is rounded to cents, each from a table of
 * rows. Both expect halves to go away from zero, and both expect 1.005 to give 1.00, because the
 * nearest double lies just below the half.
 */
#include "core/util/money.h"

#include <QTest>

class TestMoney final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void text_data();
    void text();
    void roundToCents_data();
    void roundToCents();
};

// Each row: an amount, the decimals asked for, moneyNumber's text. moneyText is "¥" and the
// 2-decimal form, so rows with 2 decimals check it too.
void TestMoney::text_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("number");

    QTest::newRow("under a thousand") << 999.0 << 2 << QStringLiteral("999.00");
    QTest::newRow("one group") << 1000.0 << 2 << QStringLiteral("1,000.00");
    QTest::newRow("millions") << 1234567.891 << 2 << QStringLiteral("1,234,567.89");
    QTest::newRow("six digits") << 123456.0 << 2 << QStringLiteral("123,456.00");
    QTest::newRow("zero") << 0.0 << 2 << QStringLiteral("0.00");
    QTest::newRow("negative") << -5.0 << 2 << QStringLiteral("-5.00");
    QTest::newRow("negative, grouped") << -1234567.5 << 2 << QStringLiteral("-1,234,567.50");
    // The minus sign comes from the amount before rounding, so it stays even when only zeros are
    // left.
    QTest::newRow("sign before rounding") << -0.001 << 2 << QStringLiteral("-0.00");
    // 0.125 is exact in binary, so this is a true half.
    QTest::newRow("half a cent up") << 0.125 << 2 << QStringLiteral("0.13");
    QTest::newRow("negative half a cent") << -0.125 << 2 << QStringLiteral("-0.13");
    QTest::newRow("stored below the half") << 1.005 << 2 << QStringLiteral("1.00");
    // Grouping has to follow rounding, which here turns six whole digits into seven.
    QTest::newRow("rounds into a new group") << 999999.999 << 2 << QStringLiteral("1,000,000.00");
    QTest::newRow("whole, half up") << 2.5 << 0 << QStringLiteral("3");
    QTest::newRow("whole, negative half") << -2.5 << 0 << QStringLiteral("-3");
    QTest::newRow("whole, grouped") << 1000.0 << 0 << QStringLiteral("1,000");
    QTest::newRow("hundred, no decimals") << 100.0 << 0 << QStringLiteral("100");
    QTest::newRow("a trillion") << 1e12 << 2 << QStringLiteral("1,000,000,000,000.00");
}

void TestMoney::text()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, number);
    QCOMPARE(moneyNumber(value, decimals), number);
    if (decimals == 2)
        QCOMPARE(moneyText(value), QStringLiteral("¥") + number);
}

void TestMoney::roundToCents_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("cents");

    QTest::newRow("half up") << 0.125 << 0.13;
    QTest::newRow("negative half away from zero") << -0.125 << -0.13;
    QTest::newRow("stored as 1.00499…") << 1.005 << 1.0;
    QTest::newRow("negative, stored below the half") << -1.005 << -1.0;
    // The double nearest 0.015 lies slightly below it, but times 100 it gives exactly 1.5, which
    // rounds to 2 cents. 1.005 times 100 stays below 100.5 and gives 100.
    QTest::newRow("a half cent that multiplies to .5") << 0.015 << 0.02;
    QTest::newRow("already cents") << 36.8 << 36.8;
    QTest::newRow("under half a cent") << 0.004 << 0.0;
    QTest::newRow("large") << 1234567.894 << 1234567.89;
}

void TestMoney::roundToCents()
{
    QFETCH(double, value);
    QFETCH(double, cents);
    // The leading :: picks the free function; without it the name would mean this test slot.
    QCOMPARE(::roundToCents(value), cents);
}

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
