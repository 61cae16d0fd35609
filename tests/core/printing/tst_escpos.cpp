/*
 * Pins down the exact bytes that go to a receipt printer, from single ESC/POS commands up to a
 * whole receipt, along with the column layout, paper widths and endpoint settings behind them.
 * Expected streams are joined from hex literals for commands and platform-encoded text, then
 * compared with what the builder or receipt function returns. Receipt tests start from one sample
 * sale, built afresh on each call, so a test may alter its copy freely. The encoder is checked
 * three ways: against fixed codes, against a slow reference loop, and by decoding its table with
 * the external iconv program.
 */
#include "core/printing/esc_pos_builder.h"
#include "core/printing/gbk_table.h"
#include "core/printing/paper_width.h"
#include "core/printing/printer_endpoint.h"
#include "core/printing/retail_receipt.h"
#include "core/util/code_points.h"

#include <QProcess>
#include <QStringEncoder>
#include <QTest>

namespace {

// Adjacent string literals are joined before decoding, so callers can put one printer command on
// each source line and still get a single run of bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Expected text bytes come from the platform's own GBK codec, not from the code under test.
QByteArray gbk(const QString &text)
{
    // A new encoder for each call means no conversion state carries over from earlier text.
    // Looking the codec up by name works only where the Qt build provides GBK.
    QStringEncoder encoder("GBK");
    return QByteArray(encoder.encode(text));
}

// One printed line as the receipt should emit it: GBK text closed by a single line feed. An empty
// string gives just the line feed, which is how blank lines are expected.
QByteArray L(const QString &text)
{
    return gbk(text) + '\n';
}

// Padding for expected lines. The counts at the call sites are the paper's columns minus the
// columns of the text, a Chinese character taking two: a two-character label (4), 23 spaces and
// "22.75" (5) make 32.
QString sp(int n)
{
    return QString(n, QLatin1Char(' '));
}

// The amounts agree with each other: 4 + 18.75 = 22.75 subtotal, less 1.5 and 0.25 leaves 21
// payable, and 100 paid gives 79 change. The whole-stream test spells these out, so changing a
// value here means changing its expected lines.
RetailReceiptData fixture()
{
    RetailReceiptData d;
    d.shopName = QStringLiteral("翎岫便利店");
    d.orderNo = QStringLiteral("S20240305-0001");
    d.time = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2));
    d.cashier = QStringLiteral("王小明");
    d.customer = QStringLiteral("李四");
    // After the name come quantity, unit price, amount, unit and specification. The first item has
    // a unit and no specification, the second the reverse, so both forms of the name and quantity
    // lines are covered.
    d.items = {{QStringLiteral("农夫山泉 550ml"), 2, 2, 4, QStringLiteral("瓶"), QString()},
               {QStringLiteral("可口可乐"), 1.5, 12.5, 18.75, QString(), QStringLiteral("500ml 红色")}};
    d.subtotal = 22.75;
    d.discount = 1.5;
    d.roundOff = 0.25;
    d.payable = 21;
    d.change = 79;
    d.payments = {{100, QStringLiteral("现金")}};
    d.member = QStringLiteral("李四");
    d.remark = QStringLiteral("少冰");
    return d;
}

// The encoder as it was first written, one table call per code point: the fast one must give the
// same bytes for every input.
QByteArray gbkByCodePoint(const QString &text)
{
    QByteArray out;
    // The two offsets are ignored because the reference works on one code point at a time and
    // needs no position in the source text.
    forEachCodePoint(text, [&out](char32_t rune, qsizetype, qsizetype) {
        if (rune <= 127) {
            // ASCII is copied as it is, control characters included. Replacing those is not part
            // of this encoding step, so the reference must not do it either.
            out.append(char(rune));
        } else if (const auto code = gbk_table::codeOf(rune == 0x00A5 ? 0xFFE5 : rune)) {
            // The high byte goes first, as GBK text requires; 0xD6D0 becomes D6 then D0. The
            // half-width yen sign has been swapped for the full-width one before the lookup.
            out.append(char(*code >> 8));
            out.append(char(*code & 0xFF));
        } else {
            // One question mark per code point without a code, so a surrogate pair that forms one
            // character costs one byte, not two.
            out.append('?');
        }
    });
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot with the same name without that ending, so the two must be renamed together.
class TestEscPos final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commands();
    void lineCutsByWidth_data();
    void lineCutsByWidth();
    void gbkCases_data();
    void gbkCases();
    void tableMatchesCp936();
    void encoderAgreesOnEveryUnit();
    void controlCharactersNeverReachThePrinter();
    void receipt58mmWholeStream();
    void receipt80mmWidths();
    void optionalLinesAndNumbers();
    void layoutRules();
    void endpointJson();
    void paperWidths_data();
    void paperWidths();
};

void TestEscPos::commands()
{
    EscPosBuilder b(32);
    // The calls chain on one builder and their bytes must appear in call order, so the expected
    // value below reads as a transcript of these two statements.
    b.init().align(PrintAlign::left).align(PrintAlign::center).align(PrintAlign::right).bold(true).bold(false);
    // Size 2 yields 1d 21 01, which doubles the height and leaves the width alone, so enlarged
    // lines still fit the same number of columns. An unset size returns to normal, an empty line
    // is a bare line feed, and pin 7 produces the same bytes as pin 0.
    b.size(2).size().line(QString()).divider(QStringLiteral("-")).openCashDrawer(1).openCashDrawer(0).openCashDrawer(7);
    QCOMPARE(b.build(), hex("1b40"
                            "1b6100"
                            "1b6101"
                            "1b6102"
                            "1b4501"
                            "1b4500"
                            "1d2101"
                            "1d2100"
                            "0a") +
                            QByteArray(32, '-') + '\n' +
                            hex("1b700132fa"
                                "1b700032fa"
                                "1b700032fa"));
    // build() hands out a copy; the builder keeps its bytes.
    QCOMPARE(b.build(), b.build());
    // The standalone kick begins with the reset command, so it can be sent as a job of its own
    // without a receipt around it.
    QCOMPARE(buildCashDrawerKick(1), hex("1b40"
                                         "1b700132fa"));
    QCOMPARE(buildCashDrawerKick(0), hex("1b40"
                                         "1b700032fa"));
}

// Rows for cutting at 32 columns. Sixteen Chinese characters fill the line exactly. With a leading
// "a", fifteen of them reach column 31 and the next would end at 33, so it is dropped whole and
// one column stays unused. The builder counts a middle dot as two columns here, whereas
// displayWidth in layoutRules counts it as one.
void TestEscPos::lineCutsByWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    const QString twenty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十");
    QTest::newRow("20 Chinese keep 16") << twenty << twenty.left(16);
    QTest::newRow("17 Chinese keep 16") << twenty.left(17) << twenty.left(16);
    QTest::newRow("straddling character dropped")
        << QStringLiteral("a") + twenty.left(16) << QStringLiteral("a") + twenty.left(15);
    QTest::newRow("ascii passes") << QStringLiteral("Total: 12.50") << QStringLiteral("Total: 12.50");
    QTest::newRow("middle dot counts two") << QStringLiteral("·").repeated(17) << QStringLiteral("·").repeated(16);
    QTest::newRow("surrogate pair is one") << QStringLiteral("😀abc") << QStringLiteral("😀abc");
}

void TestEscPos::lineCutsByWidth()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    // The expected text passes through the production encoder, so this checks where the line is
    // cut and not which bytes come out; gbkCases covers the bytes.
    QCOMPARE(EscPosBuilder(32).line(text).build(), PrinterTextEncoder::encode(kept) + '\n');
}

// Fixed codes that do not depend on the platform codec. Both yen signs share a3a4, while
// characters without a code, such as the euro sign, an emoji or half a surrogate pair, each become
// one question mark (3f).
void TestEscPos::gbkCases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("full-width yen") << QStringLiteral("￥") << hex("a3a4");
    QTest::newRow("multiplication") << QStringLiteral("×") << hex("a1c1");
    QTest::newRow("middle dot") << QStringLiteral("·") << hex("a1a4");
    QTest::newRow("em dash") << QStringLiteral("—") << hex("a1aa");
    QTest::newRow("yen sign prints full-width") << QStringLiteral("¥") << hex("a3a4");
    QTest::newRow("round-off remark") << QStringLiteral("抹零 ¥0.28") << hex("c4a8c1e3") + " " + hex("a3a4") + "0.28";
    QTest::newRow("euro") << QStringLiteral("€") << hex("3f");
    QTest::newRow("emoji") << QStringLiteral("😀") << hex("3f");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << hex("3f");
    QTest::newRow("mixed") << QStringLiteral("A中b") << QByteArray("A") + hex("d6d0") + "b";
    QTest::newRow("ascii passes") << QStringLiteral("Hello, 9100!") << QByteArray("Hello, 9100!");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestEscPos::gbkCases()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(PrinterTextEncoder::encode(text), bytes);
}

void TestEscPos::tableMatchesCp936()
{
    // Every code of the table decodes, through iconv's CP936, to the table's character.
    QByteArray codes;
    // Grows in step with the code bytes, one UTF-16 unit per two-byte code, so the same index
    // refers to the same table entry in the comparison further down.
    QString expected;
    int count = 0;
    const GbkRun *runs = gbk_table::runs();
    for (int i = 0; i < gbk_table::kRunCount; ++i) {
        // A run stores its first code and a zero-terminated text whose characters take consecutive
        // codes. The code is therefore counted up alongside the text pointer rather than stored
        // for each character.
        quint16 code = runs[i].start;
        for (const char16_t *p = runs[i].text; *p; ++p, ++code, ++count) {
            // GBK has no second byte 7F, so a run has to end at 7E and a new one start at 80. A
            // run that crossed the gap would give its later characters codes one too low.
            QVERIFY((code & 0xFF) != 0x7F);
            codes.append(char(code >> 8)).append(char(code & 0xFF));
            expected += QChar(*p);
            // Checks the opposite direction as well: looking the character up must return the very
            // code the walk has reached, so a character listed twice under different codes would
            // fail.
            QCOMPARE(GbkEncoder::encode(QString(QChar(*p))), QByteArray() + char(code >> 8) + char(code & 0xFF));
        }
    }
    // Catches runs that were lost or cut short, which the per-entry checks above cannot notice.
    QCOMPARE(count, gbk_table::kCodeCount);

    // The iconv program must be on PATH; without it the test fails at the start check instead of
    // being skipped.
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"),
                {QStringLiteral("-f"), QStringLiteral("CP936"), QStringLiteral("-t"), QStringLiteral("UTF-8")});
    QVERIFY(iconv.waitForStarted());
    iconv.write(codes);
    // Closing the input tells iconv that no more data is coming. Without this it would keep
    // waiting and the wait for its exit would time out.
    iconv.closeWriteChannel();
    QVERIFY(iconv.waitForFinished());
    QCOMPARE(iconv.exitCode(), 0);
    const QString reference = QString::fromUtf8(iconv.readAllStandardOutput());
    // Equal lengths are needed before comparing by index; one missing character would shift all
    // later ones and report false differences.
    QCOMPARE(reference.size(), expected.size());
    int differences = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (reference[i] == expected[i])
            continue;
        ++differences;
        // Only the two codes where CP936 tables disagree may differ.
        QVERIFY2(expected[i] == QChar(0x00B7) || expected[i] == QChar(0x2014), qPrintable(QString(expected[i])));
    }
    // Zero differences is also accepted, because iconv's own choice for those two codes may match
    // the table.
    QVERIFY(differences <= 2);
}

void TestEscPos::encoderAgreesOnEveryUnit()
{
    // Each of the 65,536 code units alone, lone surrogates included.
    QString all;
    // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (int u = 0; u <= 0xFFFF; ++u) {
        const QString one{QChar(char16_t(u))};
        const QByteArray got = GbkEncoder::encode(one);
        // Compared by hand so that a mismatch can name the code unit in hex, which plain byte
        // output would not reveal.
        if (got != gbkByCodePoint(one))
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0'))));
        all += one;
    }
    // All of them in one text (U+DBFF U+DC00 meet there as a pair) and pairs among other text.
    QCOMPARE(GbkEncoder::encode(all), gbkByCodePoint(all));
    // Mixes valid pairs with stray halves. After the "a" come a pair, a lone high half, then a
    // high half followed by its low half: three question marks. The low-then-high sequence at the
    // end is not a pair and gives two.
    const QString pairs = QStringLiteral("价") + QChar(0xD83D) + QChar(0xDE00) + QLatin1Char('a') + QChar(0xD840) +
                          QChar(0xDC00) + QChar(0xD800) + QChar(0xD800) + QChar(0xDFFF) + QStringLiteral("元") +
                          QChar(0xDC00) + QChar(0xDBFF);
    QCOMPARE(GbkEncoder::encode(pairs), gbkByCodePoint(pairs));
    QCOMPARE(GbkEncoder::encode(pairs), gbk(QStringLiteral("价")) + "?a??" + "?" + gbk(QStringLiteral("元")) + "??");
    QCOMPARE(GbkEncoder::encode(QString()), QByteArray());
}

void TestEscPos::controlCharactersNeverReachThePrinter()
{
    // A product named with ESC p would open the drawer; GS and DLE would change the printer's state.
    RetailReceiptData d = fixture();
    // Each control character must turn into one space. ESC, p, NUL, 2, GS, ! and three more
    // controls therefore print as " p 2 !" followed by three spaces, with the harmless letters
    // kept.
    d.items[0].name = QStringLiteral("坏名字") + QChar(0x1B) + QLatin1Char('p') + QChar(0) + QLatin1Char('2') +
                      QChar(0x1D) + QLatin1Char('!') + QChar(0x11) + QChar(0x10) + QChar(0x7F);
    d.remark = QString(QChar(0x1B)) + QStringLiteral("@备注");
    d.shopName = QStringLiteral("店") + QChar(0x1B) + QLatin1Char('E') + QChar(0x01);
    const QByteArray bytes = buildRetailReceipt(d, 32);
    QVERIFY(!bytes.contains(hex("1b70")));
    // Searching single bytes is reliable here, since second bytes of GBK characters start at 40
    // and skip 7F. A match could not be half of a Chinese character.
    QVERIFY(!bytes.contains(char(0x10)));
    QVERIFY(!bytes.contains(char(0x11)));
    QVERIFY(!bytes.contains(char(0x7F)));
    // The counts are those of the receipt's own commands: one reset at the start, size on and off
    // for the shop name and the change line, and bold on and off for those two plus the payable
    // line. An injected command would raise one of them.
    QCOMPARE(bytes.count(hex("1b40")), 1);
    QCOMPARE(bytes.count(hex("1d21")), 4);
    QCOMPARE(bytes.count(hex("1b45")), 6);
    QVERIFY(bytes.contains(L(QStringLiteral("坏名字 p 2 !   "))));
    QVERIFY(bytes.contains(L(QStringLiteral("备注:  @备注"))));
    QVERIFY(bytes.contains(L(QStringLiteral("店 E "))));
}

// Compares the complete stream for 32-column paper, so an added space, a moved command or a
// reordered line fails. The partial checks in the other receipt tests rely on this one for order.
void TestEscPos::receipt58mmWholeStream()
{
    QByteArray expected;
    // The shop name is centred, bold and enlarged. Both styles are switched off again straight
    // after it, or the title below would inherit them.
    expected += hex("1b40"
                    "1b6101"
                    "1b4501"
                    "1d2101") +
                L(QStringLiteral("翎岫便利店")) +
                hex("1d2100"
                    "1b4500");
    expected += L(QStringLiteral("零售小票")) + L(QString()) + hex("1b6100");
    expected += L(QStringLiteral("单号: S20240305-0001")) + L(QStringLiteral("时间: 2024-03-05 09:07:02"));
    expected += L(QStringLiteral("收银: 王小明")) + L(QStringLiteral("客户: 李四"));
    expected += L(QStringLiteral("=").repeated(32));
    // The two gaps are equal because three four-column headings leave 20 of 32 columns.
    expected += L(QStringLiteral("商品") + sp(10) + QStringLiteral("数量") + sp(10) + QStringLiteral("金额"));
    expected += L(QStringLiteral("-").repeated(32));
    expected += L(QStringLiteral("农夫山泉 550ml"));
    // Unit price comes before quantity, and both drop their decimals when whole, while the amount
    // always shows two. The left part takes 9 columns here, so 19 spaces and "4.00" complete the
    // 32.
    expected += L(QStringLiteral("  2 x 2瓶") + sp(19) + QStringLiteral("4.00"));
    // The specification follows the name after a space instead of taking a line of its own.
    expected += L(QStringLiteral("可口可乐 500ml 红色"));
    expected += L(QStringLiteral("  12.50 x 1.50") + sp(13) + QStringLiteral("18.75"));
    expected += L(QStringLiteral("-").repeated(32));
    expected += L(QStringLiteral("小计") + sp(23) + QStringLiteral("22.75"));
    // Discount and round-off are stored as positive amounts and gain their minus sign when
    // printed.
    expected += L(QStringLiteral("优惠") + sp(23) + QStringLiteral("-1.50"));
    expected += L(QStringLiteral("抹零") + sp(23) + QStringLiteral("-0.25"));
    expected += hex("1b4501") + L(QStringLiteral("应收") + sp(23) + QStringLiteral("21.00")) + hex("1b4500");
    expected += L(QStringLiteral("现金") + sp(22) + QStringLiteral("100.00"));
    expected += hex("1b4501"
                    "1d2101") +
                L(QStringLiteral("找零") + sp(23) + QStringLiteral("79.00")) +
                hex("1d2100"
                    "1b4500");
    expected += L(QStringLiteral("-").repeated(32)) + L(QStringLiteral("会员: 李四"));
    expected += L(QStringLiteral("-").repeated(32)) + L(QStringLiteral("备注: 少冰"));
    expected += L(QStringLiteral("=").repeated(32)) + hex("1b6101") + L(QStringLiteral("谢谢惠顾，欢迎再次光临"));
    // The stream ends with two blank lines, still centred; no command to restore the left
    // alignment follows.
    expected += L(QString()) + L(QString());

    PrinterEndpoint endpoint;
    endpoint.host = QStringLiteral("127.0.0.1");
    QCOMPARE(buildRetailReceipt(fixture(), endpoint), expected);
}

void TestEscPos::receipt80mmWidths()
{
    PrinterEndpoint endpoint;
    // Setting the column count is enough to select the wide paper; the layout takes its width from
    // the endpoint.
    endpoint.paperWidth = 48;
    QVERIFY(endpoint.is80mm());
    const QByteArray bytes = buildRetailReceipt(fixture(), endpoint);
    QVERIFY(bytes.contains(L(QStringLiteral("=").repeated(48))));
    QVERIFY(bytes.contains(L(QStringLiteral("-").repeated(48))));
    // The wider paper adds its 16 columns to the two gaps, 8 each, so 10 becomes 18.
    QVERIFY(
        bytes.contains(L(QStringLiteral("商品") + sp(18) + QStringLiteral("数量") + sp(18) + QStringLiteral("金额"))));
    QVERIFY(bytes.contains(L(QStringLiteral("小计") + sp(39) + QStringLiteral("22.75"))));
    // The leading line feed matters: a 48-column divider also ends in 32 equals signs and a line
    // feed, so searching without it would match the correct divider.
    QVERIFY(!bytes.contains(QByteArray('\n' + L(QStringLiteral("=").repeated(32)))));
}

void TestEscPos::optionalLinesAndNumbers()
{
    RetailReceiptData d = fixture();
    d.discount = 0;
    d.roundOff = 0;
    // Too small to show as money: 0.0005 must suppress the change line, while 0.01 further down
    // must print it.
    d.change = 0.0005;
    // One value is removed and the next two are merely empty; both ways of having nothing to say
    // must drop the line together with its label.
    d.member.reset();
    d.customer = QString();
    d.remark = QString();
    QByteArray bytes = buildRetailReceipt(d, 32);
    for (const char *absent : {"优惠", "抹零", "找零", "会员", "客户", "备注"})
        QVERIFY2(!bytes.contains(gbk(QString::fromUtf8(absent))), absent);
    d.change = 0.01;
    d.remark = QStringLiteral("请在下午三点之前送到三号楼前台，联系人王先生");
    bytes = buildRetailReceipt(d, 32);
    QVERIFY(bytes.contains(QByteArray(hex("1b4501"
                                          "1d2101") +
                                      L(QStringLiteral("找零") + sp(24) + QStringLiteral("0.01")))));
    // The label is wrapped together with the text, so it uses 6 columns of the first line and is
    // not repeated on the second. With 22 two-column characters the total is 50, hence two lines.
    const QStringList remark = retail_receipt::wrap(QStringLiteral("备注: ") + *d.remark, 32);
    QVERIFY(remark.size() == 2 && remark.first().startsWith(QStringLiteral("备注: ")));
    QVERIFY(bytes.contains(QByteArray(L(remark[0]) + L(remark[1]))));

    // Whole quantities lose their decimals so that a unit can follow directly; fractional ones
    // always show two, so 1.5 becomes "1.50".
    QCOMPARE(retail_receipt::quantity(2.0) + QStringLiteral("件"), QStringLiteral("2件"));
    QCOMPARE(retail_receipt::quantity(1.5), QStringLiteral("1.50"));
    QCOMPARE(retail_receipt::quantity(12.5), QStringLiteral("12.50"));
    QCOMPARE(retail_receipt::money(12.5), QStringLiteral("12.50"));
    QCOMPARE(retail_receipt::money(0), QStringLiteral("0.00"));
    QCOMPARE(retail_receipt::fmtTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))),
             QStringLiteral("2024-01-02 03:04:05"));
}

// Covers the layout helpers at their limits. In the three-column case, 16 columns less two
// headings of 4 leave 8 for the name, which is four Chinese characters.
void TestEscPos::layoutRules()
{
    using namespace retail_receipt;
    const QString sixteen = QStringLiteral("一二三四五六七八九十一二三四五六");
    // Text that fills the width exactly stays on one line; one more character starts a second.
    QCOMPARE(wrap(sixteen, 32), QStringList{sixteen});
    QCOMPARE(wrap(sixteen + QStringLiteral("七"), 32), (QStringList{sixteen, QStringLiteral("七")}));
    // Empty text wraps to one empty line rather than to no lines, so callers can count on a first
    // element.
    QCOMPARE(wrap(QString(), 32), QStringList{QString()});
    QCOMPARE(truncateToWidth(QStringLiteral("abc"), 0), QString());
    QCOMPARE(displayWidth(QStringLiteral("·a中￥한")), 1 + 1 + 2 + 2 + 2);
    // Three columns that do not fit keep middle and right whole and cut the left.
    QCOMPARE(pad(QStringLiteral("很长很长的商品名称"), QStringLiteral("数量"), QStringLiteral("金额"), 16),
             QStringLiteral("很长很长数量金额"));
    // No gap: left is cut so that left and right fill the width exactly.
    QCOMPARE(pad(QStringLiteral("abcdef"), QString(), QStringLiteral("1234"), 10, true), QStringLiteral("abcdef1234"));
    // The right part needs 4 of 10 columns, so the left keeps 6 and loses its "g" without a space
    // between them.
    QCOMPARE(pad(QStringLiteral("abcdefg"), QString(), QStringLiteral("1234"), 10, true), QStringLiteral("abcdef1234"));
    // When there is room, the spare columns go between the parts: 5 - 2 - 1 leaves two spaces.
    QCOMPARE(pad(QStringLiteral("ab"), QString(), QStringLiteral("1"), 5, true), QStringLiteral("ab  1"));
}

// Dots are 12 per column on both papers: 32 gives 384 and 48 gives 576. The 47 row fixes the
// boundary: one column short of 48 still selects the narrow paper, so the choice is a threshold at
// 48 and not a matter of distance.
void TestEscPos::paperWidths_data()
{
    QTest::addColumn<int>("storedColumns");
    QTest::addColumn<int>("mm");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("dots");
    QTest::addColumn<QString>("label");
    QTest::newRow("58 mm") << 32 << 58 << 32 << 384 << QStringLiteral("58mm");
    QTest::newRow("80 mm") << 48 << 80 << 48 << 576 << QStringLiteral("80mm");
    // Stored values from older settings snap to the nearer paper.
    QTest::newRow("narrow store") << 0 << 58 << 32 << 384 << QStringLiteral("58mm");
    QTest::newRow("just under 80 mm") << 47 << 58 << 32 << 384 << QStringLiteral("58mm");
    QTest::newRow("wide store") << 64 << 80 << 48 << 576 << QStringLiteral("80mm");
}

void TestEscPos::paperWidths()
{
    QFETCH(int, storedColumns);
    QFETCH(int, mm);
    QFETCH(int, columns);
    QFETCH(int, dots);
    QFETCH(QString, label);
    PrinterEndpoint e;
    e.paperWidth = storedColumns;
    const PaperWidth paper = e.paper();
    QCOMPARE(paper.millimetres(), mm);
    QCOMPARE(paper.columns(), columns);
    QCOMPARE(paper.dots(), dots);
    QCOMPARE(paper.label(), label);
    QCOMPARE(e.is80mm(), mm == 80);
    // The lookup by millimetres returns an optional, so the expected value is wrapped to match. It
    // accepts exact sizes: 70 gives nothing, unlike stored column counts, which are mapped to one
    // of the papers.
    QCOMPARE(PaperWidth::fromMillimetres(mm), std::optional<PaperWidth>(paper));
    QVERIFY(PaperWidth::all().contains(paper));
    // The receipt's dividers run the paper's full width, no more.
    const QByteArray receipt = buildRetailReceipt(fixture(), e);
    QVERIFY(receipt.contains(L(QStringLiteral("=").repeated(columns))));
    QVERIFY(!receipt.contains(QByteArray(QStringLiteral("=").repeated(columns + 1).toLatin1())));
    // Building from the endpoint and from its paper must agree byte for byte, so the other
    // endpoint fields must not affect the receipt.
    QCOMPARE(receipt, buildRetailReceipt(fixture(), paper));
    QCOMPARE(PaperWidth::fromMillimetres(70), std::nullopt);
}

void TestEscPos::endpointJson()
{
    // Missing keys take their defaults, so settings saved without some of the fields still load.
    QVERIFY(PrinterEndpoint::fromJson(Json::object()) == PrinterEndpoint::defaults());
    PrinterEndpoint e;
    // Every field below differs from its default. One left out when saving or loading would come
    // back as the default and break the equality check.
    e.host = QStringLiteral("printer.test");
    e.port = 9101;
    e.kickPin = 1;
    e.paperWidth = 48;
    e.channel = PrinterChannel::cups;
    e.devicePath = QStringLiteral("/dev/usb/lp0");
    e.cupsQueue = QStringLiteral("POS58");
    e.beepOnScan = false;
    QVERIFY(PrinterEndpoint::fromJson(vjson::parse(vjson::dump(e.toJson()))) == e);
    // Comparing the text fixes key names and their order. Renaming a key would make stored
    // settings fall back to the default for that field.
    QCOMPARE(
        vjson::dump(PrinterEndpoint::defaults().toJson()),
        QByteArray(
            R"({"host":"","port":9100,"cash_drawer_pin":0,"paper_width":32,"channel":"network","device_path":"","cups_queue":"","beep_on_scan":true})"));
    // Damaged values are handled in two ways: an unknown channel name falls back to the network
    // and a fractional port loses its fraction, but a value of the wrong JSON type throws. No
    // conversion is made from "9100" to a number or from 1 to true.
    QCOMPARE(PrinterEndpoint::fromJson(Json::parse(R"({"channel":"serial"})")).channel, PrinterChannel::network);
    QCOMPARE(PrinterEndpoint::fromJson(Json::parse(R"({"port":9100.9})")).port, 9100);
    QVERIFY_THROWS_EXCEPTION(JsonFormatError, PrinterEndpoint::fromJson(Json::parse(R"({"port":"9100"})")));
    QVERIFY_THROWS_EXCEPTION(JsonFormatError, PrinterEndpoint::fromJson(Json::parse(R"({"beep_on_scan":1})")));

    // Validity depends on the selected channel. The network needs a host that is not blank and
    // accepts port 0; the device channel needs a path, and the host still set from before does not
    // help it.
    PrinterEndpoint spaces;
    spaces.host = QStringLiteral("   ");
    QVERIFY(!spaces.isValid());
    spaces.host = QStringLiteral("printer.local");
    spaces.port = 0;
    QVERIFY(spaces.isValid());
    spaces.channel = PrinterChannel::device;
    QVERIFY(!spaces.isValid());
    spaces.devicePath = QStringLiteral("/dev/usb/lp0");
    QVERIFY(spaces.isValid());
}

// Starts a core application without a graphical one, so the tests run without a display. The
// generated moc file is included below because the test class is declared in a source file.
QTEST_GUILESS_MAIN(TestEscPos)
#include "tst_escpos.moc"
