/*
 * Tests the WeChat pay dialog and the QR picture it shows, with a scripted server for the payment
 * requests and a manual clock for the time. The picture tests feed markup, data URLs and plain
 * addresses to the renderer. The dialog tests type digits as a scanner would or switch to QR mode,
 * then watch the flow's phase, the labels and the dialog result. Time passes for the dialog when a
 * test advances the clock, so the countdown and the closing delay are checked without real
 * waiting.
 */
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "pos/screens/wechat/wechat_qr_image.h"
#include "pos/screens/wechat/wechat_scan_pay_dialog.h"
#include "ui/tokens/vorn_theme.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A black square on white, so a rendered result has dark pixels to find. The attributes use single
// quotes, which lets the markup be placed unescaped inside a JSON string further down.
const QString kSvg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                                    "<rect width='10' height='10' fill='#fff'/><rect x='2' y='2' width='6' "
                                    "height='6' fill='#000'/></svg>");

// Samples every fourth pixel in both directions, so a 240 × 240 image gives 60 × 60 = 3600
// samples. Gray runs from 0 for black to 255 for white, and below 80 counts as dark. A null image
// has no rows and gives 0.
int darkPixels(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            dark += qGray(image.pixel(x, y)) < 80 ? 1 : 0;
    return dark;
}

// The picture is encoded in memory, so the test needs no image file. It is 20 × 20 and all black,
// smaller than the 240 asked of the renderer, so the row also covers scaling up.
QString pngDataUrl()
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(QColorConstants::Black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

class TestWechatPayDialog final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void qrImageSources_data();
    void qrImageSources();
    void scannerSubmitsAtTheEighteenthDigit();
    void refusalSurvivesTheScannersEnter();
    void qrModeShowsCodeAndCountdown();

private:
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<VornManualClock> _clock;
};

void TestWechatPayDialog::initTestCase()
{
    // The theme is installed for the whole process, so this happens once before the first test and
    // not in init.
    if (!VornTheme::installed())
        VornTheme::install(VornTheme::light());
}

void TestWechatPayDialog::init()
{
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Retries wait from a base of 2 ms, so a request that is repeated does not slow the test down.
    _api->setRetryBaseDelay(2ms);
    _clock = std::make_unique<VornManualClock>();
}

void TestWechatPayDialog::cleanup()
{
    // The client goes before the server whose address it was given, so it never outlives the
    // server it talks to.
    _api.reset();
    _server.reset();
    _clock.reset();
}

void TestWechatPayDialog::qrImageSources_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("codeUrl");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("svg markup") << kSvg << QString() << true;
    // The same drawing as the row above, wrapped in base64, so a difference between the two rows
    // points at the data URL handling.
    QTest::newRow("svg data url") << QStringLiteral("data:image/svg+xml;base64,") +
                                         QString::fromLatin1(kSvg.toUtf8().toBase64())
                                  << QString() << true;
    QTest::newRow("png data url") << pngDataUrl() << QString() << true;
    // Without any picture from the server, the code has to be drawn on the till from the payment
    // address.
    QTest::newRow("only the address") << QString() << QStringLiteral("weixin://wxpay/bizpayurl?pr=abc") << true;
    // The markup starts like an SVG but cannot be parsed; the address is still enough for a
    // picture.
    QTest::newRow("broken markup falls back to the address")
        << QStringLiteral("<svg><oops") << QStringLiteral("weixin://wxpay/bizpayurl?pr=abc") << true;
    // The tag's five characters come on top of the full limit, so the text is just over it. No
    // address is given, so nothing can stand in for the refused markup.
    QTest::newRow("oversized markup is not parsed")
        << QStringLiteral("<svg>") + QString(WechatQrImage::kMaxMarkupChars, QLatin1Char(' ')) << QString() << false;
    QTest::newRow("a script is no picture") << QStringLiteral("javascript:alert(1)") << QString() << false;
    QTest::newRow("nothing") << QString() << QString() << false;
}

void TestWechatPayDialog::qrImageSources()
{
    QFETCH(QString, markup);
    QFETCH(QString, codeUrl);
    QFETCH(bool, drawn);
    // An empty column stands for a value the server did not send, so it is passed as nullopt and
    // not as an empty string.
    const QImage image = WechatQrImage::render(markup.isEmpty() ? std::nullopt : std::optional(markup),
                                               codeUrl.isEmpty() ? std::nullopt : std::optional(codeUrl), 240);
    QCOMPARE(!image.isNull(), drawn);
    if (drawn) {
        QCOMPARE(image.size(), QSize(240, 240));
        // The size alone would also fit a blank picture, so some of the code must really have been
        // painted.
        QVERIFY(darkPixels(image) > 20);
    }
}

void TestWechatPayDialog::scannerSubmitsAtTheEighteenthDigit()
{
    _server->on("POST", "/pos/wechat/micropay", ScriptedReply::json(200, R"({"paid":true})"));
    // The dialog borrows the client and the clock; both belong to the fixture and are destroyed in
    // cleanup, after this local dialog is gone.
    WechatScanPayDialog dialog(_api.get(), QStringLiteral("T1"), QStringLiteral("商品消费"), 18.8, _clock.get());
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("wechatCodeField"));
    QVERIFY(field && field->isEnabled());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("wechatStatus"))->text(),
             QStringLiteral("请用扫码枪扫顾客的付款码"));
    // Seventeen digits, one short of a full code. After the event loop has settled there must be
    // no request and no change of phase.
    QTest::keyClicks(field, QStringLiteral("12000000000000000"));
    testing::settle();
    QCOMPARE(dialog.flow()->phase(), PosWechatPayFlow::Phase::idle);
    QCOMPARE(_server->requests().size(), 0);
    // The eighteenth digit submits by itself, with no Enter and no click.
    QTest::keyClicks(field, QStringLiteral("1"));
    QTRY_COMPARE(dialog.flow()->phase(), PosWechatPayFlow::Phase::paid);
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("wechatPaid"))->isVisible());
    // The paid notice stays up until the clock has moved by kPaidLinger, so the cashier can see
    // it; only then does the dialog finish.
    QVERIFY(finished.isEmpty());
    _clock->advance(WechatScanPayDialog::kPaidLinger);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    const QString sent = QString::fromStdString(
        Json::parse(_server->requests().first().body.toStdString())["out_trade_no"].get<std::string>());
    // The answer handed to the caller is the very trade number sent with the charge, not a value
    // from the server's reply, which holds just the paid flag.
    QCOMPARE(dialog.answer(), std::optional(sent));
}

void TestWechatPayDialog::refusalSurvivesTheScannersEnter()
{
    _server->on("POST", "/pos/wechat/micropay",
                ScriptedReply::json(200, R"({"paid":false,"message":"顾客零钱余额不足"})"));
    WechatScanPayDialog dialog(_api.get(), QStringLiteral("T1"), QStringLiteral("商品消费"), 18.8, _clock.get());
    dialog.show();
    // The window must be active and not merely exposed, because QApplication::focusWidget() is
    // null while no window of the application has the focus.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("wechatCodeField"));
    auto *message = dialog.findChild<QLabel *>(QStringLiteral("wechatMessage"));
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // The scanner: 18 digits submit by themselves, its Enter follows while the charge runs.
    QTest::keyClicks(field, QStringLiteral("134000000000000001"));
    QCOMPARE(dialog.flow()->phase(), PosWechatPayFlow::Phase::charging);
    // The key goes to whatever has the focus, as with a real scanner, so it would reveal a focus
    // that moved to some button during the charge.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(message->text(), QStringLiteral("顾客零钱余额不足"));
    // An Enter on the emptied field (a quicker answer) leaves the refusal as it is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(message->text(), QStringLiteral("顾客零钱余额不足"));
    // Ready for the customer's next code, no click needed.
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(field->text().isEmpty());
    QVERIFY(!field->isReadOnly());
    // Two Enters followed the code, and still a single charge was sent.
    QCOMPARE(_server->countOf("POST", "/pos/wechat/micropay"), 1);
}

void TestWechatPayDialog::qrModeShowsCodeAndCountdown()
{
    // The drawing is inserted as it is, which yields valid JSON because it holds no double quotes
    // or backslashes.
    _server->on("POST", "/pos/wechat/native",
                ScriptedReply::json(200, QStringLiteral(R"({"qr_svg":"%1"})").arg(kSvg).toUtf8()));
    // The payment stays open at every query, so the dialog keeps showing the code until the test
    // cancels it.
    _server->on("POST", "/pos/wechat/native-query", ScriptedReply::json(200, R"({"trade_state":"NOTPAY"})"));
    _server->on("POST", "/pos/wechat/native-close", ScriptedReply::json(200, R"({"closed":true})"));
    WechatScanPayDialog dialog(_api.get(), QStringLiteral("T1"), QStringLiteral("商品消费"), 18.8, _clock.get());
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("wechatModeQr"))->isVisible());
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("wechatModeQr")), Qt::LeftButton);
    QTRY_COMPARE(dialog.flow()->phase(), PosWechatPayFlow::Phase::showingQr);
    auto *image = dialog.findChild<QLabel *>(QStringLiteral("wechatQrImage"));
    QVERIFY(image->isVisible());
    QVERIFY(!image->pixmap().isNull());
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("wechatModeQr"))->isVisible());
    auto *countdown = dialog.findChild<QLabel *>(QStringLiteral("wechatCountdown"));
    // The full time is shown first. Two seconds later 300 - 2 = 298 seconds remain, which reads
    // 4:58.
    QCOMPARE(countdown->text(), QStringLiteral("有效期剩余 5:00"));
    _clock->advance(2s);
    QCOMPARE(countdown->text(), QStringLiteral("有效期剩余 4:58"));
    // The same two seconds also bring the first query for the payment state.
    QTRY_COMPARE(_server->countOf("POST", "/pos/wechat/native-query"), 1);
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("wechatResync"))->isVisible());
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("wechatCancel")), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    // Cancelling must close the order on the server too, so that the customer can no longer pay a
    // code the till has given up.
    QCOMPARE(_server->countOf("POST", "/pos/wechat/native-close"), 1);
    QVERIFY(!dialog.answer());
}

QTEST_MAIN(TestWechatPayDialog)
#include "tst_wechat_pay_dialog.moc"
