/*
 * Checks the readers that take an integer or a floating number from a JSON value, whether it is
 * stored as a number or as text. One table drives readers(), which parses each document and
 * requires all readers to agree on whether a number is present before it compares their results.
 * Values that are not numbers must give the caller's fallback, and integers out of range must stop
 * at the nearest qint64 limit. Two further tests cover values that JSON text cannot express and
 * integers too large for a double to hold exactly.
 */
#include "core/util/json_num.h"

#include <QTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(std::string)

class TestJsonNum final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readers_data();
    void readers();
    void nonFiniteIsAbsent();
    void integerStaysExact();
};

// Each row: a JSON document and what the readers take from it: whether it is a number at all, the
// integer rounded and truncated, the floating number. A missing one gives the fallback.
void TestJsonNum::readers_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("asInt");
    QTest::addColumn<qint64>("truncated");
    QTest::addColumn<double>("asDouble");

    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    QTest::newRow("integer text") << R"("12")" << true << qint64(12) << qint64(12) << 12.0;
    QTest::newRow("float text with spaces") << R"("  3.6 ")" << true << qint64(4) << qint64(3) << 3.6;
    // Halves round away from zero, not to the even neighbour: 2.5 gives 3 and -2.5 gives -3.
    // Truncation goes towards zero, giving 2 and -2.
    QTest::newRow("half away from zero") << "2.5" << true << qint64(3) << qint64(2) << 2.5;
    QTest::newRow("negative half") << "-2.5" << true << qint64(-3) << qint64(-2) << -2.5;
    QTest::newRow("negative fraction text") << R"("-3.6")" << true << qint64(-4) << qint64(-3) << -3.6;
    QTest::newRow("negative text") << R"("-7")" << true << qint64(-7) << qint64(-7) << -7.0;
    // JSON does not allow a leading plus on a number, so this form can arrive only as text.
    QTest::newRow("plus sign") << R"("+5")" << true << qint64(5) << qint64(5) << 5.0;
    QTest::newRow("exponent text") << R"("1e3")" << true << qint64(1000) << qint64(1000) << 1000.0;
    QTest::newRow("plain number") << "42" << true << qint64(42) << qint64(42) << 42.0;
    QTest::newRow("fraction of a number") << "0.999" << true << qint64(1) << qint64(0) << 0.999;
    QTest::newRow("not a number") << R"("abc")" << false << qint64(0) << qint64(0) << 0.0;
    // The whole text must be a number; the leading 12 is not taken on its own.
    QTest::newRow("digits then letters") << R"("12abc")" << false << qint64(0) << qint64(0) << 0.0;
    // C's strtod accepts hexadecimal, "inf" and "nan", so these rows matter if the text parser is
    // ever exchanged.
    QTest::newRow("hexadecimal") << R"("0x1A")" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("blank text") << R"("   ")" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("empty text") << R"("")" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("infinity text") << R"("inf")" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("negative infinity text") << R"("-inf")" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("NaN text") << R"("nan")" << false << qint64(0) << qint64(0) << 0.0;
    // 1e309 is beyond the largest double, about 1.8e308, so it counts as absent. 1e300 below still
    // fits a double and is limited only when read as an integer.
    QTest::newRow("overflowing text") << R"("1e309")" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("grouped digits") << R"("1,000")" << false << qint64(0) << qint64(0) << 0.0;
    // Booleans are not read as 1 and 0.
    QTest::newRow("true") << "true" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("false") << "false" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("null") << "null" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("array") << "[1]" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("object") << R"({"a":1})" << false << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("huge unsigned") << "18446744073709551615" << true << max << max << 18446744073709551615.0;
    QTest::newRow("huge float") << "1e300" << true << max << max << 1e300;
    QTest::newRow("huge negative float text") << R"("-1e300")" << true << min << min << -1e300;
    // The text does not fit a qint64 but is still a number, so it must be read as the double 1e20
    // and then limited to max.
    QTest::newRow("integer beyond 64 bits as text") << R"("99999999999999999999")" << true << max << max << 1e20;
}

void TestJsonNum::readers()
{
    QFETCH(QString, json);
    QFETCH(bool, present);
    QFETCH(qint64, asInt);
    QFETCH(qint64, truncated);
    QFETCH(double, asDouble);

    // The column holds JSON source, so the quotes inside a row decide whether the value is text or
    // a number.
    const Json value = Json::parse(json.toStdString());
    QCOMPARE(jsonNum(value).has_value(), present);
    QCOMPARE(jsonIntOrNull(value).has_value(), present);
    QCOMPARE(jsonIntTruncatedOrNull(value).has_value(), present);
    QCOMPARE(jsonDoubleOrNull(value).has_value(), present);
    if (present) {
        QCOMPARE(jsonInt(value, 7), asInt);
        QCOMPARE(jsonIntTruncated(value, 7), truncated);
        QCOMPARE(jsonDouble(value, 7.5), asDouble);
    } else {
        // No row expects 7 or 7.5, so these results can come only from the fallback.
        QCOMPARE(jsonInt(value, 7), qint64(7));
        QCOMPARE(jsonIntTruncated(value, 7), qint64(7));
        QCOMPARE(jsonDouble(value, 7.5), 7.5);
    }
}

void TestJsonNum::nonFiniteIsAbsent()
{
    // Parsed JSON cannot contain NaN or infinity, so the values are built directly.
    QVERIFY(!jsonNum(Json(std::nan(""))).has_value());
    QVERIFY(!jsonNum(Json(std::numeric_limits<double>::infinity())).has_value());
    QCOMPARE(jsonDouble(Json(true)), 0.0);
    QCOMPARE(jsonInt(Json(), 5), qint64(5));
}

void TestJsonNum::integerStaysExact()
{
    // Large ids must not pass through a double and lose digits.
    const Json id = Json::parse("9007199254740993");
    // This is 2^53 + 1, the first whole number a double cannot hold; a detour through one would
    // give 9007199254740992.
    QCOMPARE(jsonInt(id), qint64(9007199254740993));
    // Text has to be tried as an integer first, for the same reason.
    QCOMPARE(jsonInt(Json("9007199254740993")), qint64(9007199254740993));
    QCOMPARE(jsonIntTruncated(id), qint64(9007199254740993));
}

QTEST_GUILESS_MAIN(TestJsonNum)
#include "tst_json_num.moc"
