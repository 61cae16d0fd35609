#include "core/sale/pay_code_recognizer.h"

#include <QTest>

class TestPayCode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recognize_data();
    void recognize();
};

void TestPayCode::recognize_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    const auto row = [](const char *name, const QString &code, PayCodeKind kind) {
        QTest::newRow(name) << code << int(kind);
    };
    row("wechat 18 digits", QStringLiteral("134567890123456789"), PayCodeKind::wechat);
    row("wechat trimmed", QStringLiteral("  134567890123456789 "), PayCodeKind::wechat);
    row("ean-13 beginning 12 is a product", QStringLiteral("1234567890128"), PayCodeKind::none);
    row("17 digits beginning 10", QStringLiteral("10345678901234567"), PayCodeKind::none);
    row("19 digits beginning 13", QStringLiteral("1345678901234567890"), PayCodeKind::none);
    row("unionpay 19 digits 62", QStringLiteral("6212345678901234567"), PayCodeKind::unionPay);
    row("18 digits 62", QStringLiteral("621234567890123456"), PayCodeKind::none);
    row("alipay 18 digits 28 wins over aggregate", QStringLiteral("281234567890123456"), PayCodeKind::alipay);
    row("alipay 16 digits 25", QStringLiteral("2512345678901234"), PayCodeKind::alipay);
    row("alipay 24 digits 30", QStringLiteral("301234567890123456789012"), PayCodeKind::alipay);
    row("25 digits 30 is too long for alipay", QStringLiteral("3012345678901234567890123"), PayCodeKind::none);
    row("15 digits 25", QStringLiteral("251234567890123"), PayCodeKind::none);
    row("aggregate 30 digits 28", QStringLiteral("281234567890123456789012345678"), PayCodeKind::aggregate);
    row("aggregate 18 digits 88", QStringLiteral("881234567890123456"), PayCodeKind::aggregate);
    row("9 digits", QStringLiteral("123456789"), PayCodeKind::none);
    row("33 digits", QString(33, QLatin1Char('1')), PayCodeKind::none);
    row("20 digits 99", QStringLiteral("99123456789012345678"), PayCodeKind::none);
    row("letter inside", QStringLiteral("13456789012345678A"), PayCodeKind::none);
    row("full-width digits", QStringLiteral("１３４５６７８９０１２３４５６７８９"), PayCodeKind::none);
    row("empty", QString(), PayCodeKind::none);
}

void TestPayCode::recognize()
{
    QFETCH(QString, code);
    QFETCH(int, kind);
    const PayCodeInfo info = PayCodeRecognizer::recognize(code);
    QCOMPARE(int(info.kind), kind);
    QCOMPARE(info.isPayCode(), kind != int(PayCodeKind::none));
}

QTEST_GUILESS_MAIN(TestPayCode)
#include "tst_pay_code.moc"
