// vorn_gallery --out DIR: renders every row of the gallery registry (every screen and dialog in
// the states it can be in), in the light and the dark theme, with fixture data, to PNG files on
// the offscreen platform, so their look can be checked without a display. The light pictures are
// NAME.png, the dark ones NAME_dark.png. Fails when a row renders nothing.
#include "backoffice.h"
#include "core/api/vorn_api_client.h"
#include "core/printing/retail_receipt.h"
#include "core/session/vorn_session.h"
#include "gallery_registry.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/checkout/pos_checkout_payload.h"
#include "pos/state/printing/pos_print_config.h"
#include "pos/state/printing/pos_receipt_data.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "receipt_interpreter.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QHostAddress>
#include <QPainter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWidget>

#include <QCoroTask>

namespace {

QString g_out;
int g_written = 0;

bool shoot(const GalleryRow &row, GalleryContext &context, const QString &suffix)
{
    QWidget *w = row.make(context);
    w->resize(row.size);
    w->show();
    gallerySettle();
    if (row.after) {
        row.after(w, context);
        gallerySettle();
    }
    QImage picture = w->grab().toImage();
    // Open pop-ups (a combo box's list) are windows of their own: draw them where they stand.
    QPainter painter(&picture);
    // So are dialogs and sheets the screen opened over itself.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        const bool popup = top->windowType() == Qt::Popup;
        const bool opened = top != w && top->parentWidget() && top->parentWidget()->window() == w;
        if (top->isVisible() && (popup || opened))
            painter.drawPixmap(top->pos() - w->mapToGlobal(QPoint(0, 0)), top->grab());
    }
    painter.end();
    delete w;
    const QString path = QDir(g_out).filePath(row.name + suffix + QStringLiteral(".png"));
    if (picture.isNull() || picture.size() != row.size) {
        std::fprintf(stderr, "%s rendered nothing\n", qPrintable(row.name + suffix));
        return false;
    }
    if (!picture.save(path))
        qFatal("cannot write %s", qPrintable(path));
    ++g_written;
    return true;
}

// A fixture sale as the virtual printer would print it, on both paper widths.
void receipts()
{
    RetailReceiptData d;
    d.shopName = QStringLiteral("翎岫便利店（科技园店）");
    d.orderNo = QStringLiteral("POS20241216-000128");
    d.time = QDateTime(QDate(2024, 12, 16), QTime(14, 32, 8));
    d.cashier = QStringLiteral("王小明");
    d.customer = QStringLiteral("李四");
    d.items = {
        {QStringLiteral("农夫山泉饮用天然水 550ml"), 2, 2, 4, QStringLiteral("瓶"), QString()},
        {QStringLiteral("可口可乐"), 1, 3.5, 3.5, QStringLiteral("罐"), QStringLiteral("330ml 经典")},
        {QStringLiteral("散装鸡蛋"), 1.25, 12.8, 16, QStringLiteral("斤"), QString()},
        {QStringLiteral("得力 0.5mm 中性笔 黑色 12 支装 办公学生用"), 1, 19.9, 19.9, QStringLiteral("盒"), QString()}};
    d.subtotal = 43.4;
    d.discount = 3.4;
    d.roundOff = 0;
    d.payable = 40;
    d.change = 10;
    d.payments = {{50, QStringLiteral("现金")}};
    d.member = QStringLiteral("李四（金卡）");
    d.remark = QStringLiteral("袋子另装，鸡蛋小心轻放");
    for (const int columns : {32, 48}) {
        const ReceiptInterpreter receipt(buildCashDrawerKick(0) + buildRetailReceipt(d, columns));
        const QString path = QDir(g_out).filePath(QStringLiteral("receipt_%1mm.png").arg(columns == 32 ? 58 : 80));
        if (!receipt.render(columns).save(path))
            qFatal("cannot write %s", qPrintable(path));
        ++g_written;
    }
    // The same sale again by F11, and a round-off remark with its yuan sign.
    d.reprint = true;
    d.remark = QStringLiteral("袋子另装；抹零 ¥0.28");
    const auto save = [](const QByteArray &job, int columns, const QString &name) {
        const QString path = QDir(g_out).filePath(name);
        if (!ReceiptInterpreter(job).render(columns).save(path))
            qFatal("cannot write %s", qPrintable(path));
        ++g_written;
    };
    save(buildRetailReceipt(d, 32), 32, QStringLiteral("receipt_reprint_58mm.png"));

    // A cash sale queued while the server was gone, printed from the till's own payload.
    PosCart cart;
    CartLine water;
    water.productId = 1;
    water.name = QStringLiteral("农夫山泉饮用天然水 550ml");
    water.unitName = QStringLiteral("瓶");
    water.price = 2;
    water.quantity = 2;
    cart.add(water);
    CartLine sock;
    sock.productId = 5;
    sock.variantId = 72;
    sock.name = QStringLiteral("南极人 纯棉袜");
    sock.variantLabel = QStringLiteral("黑色 / M");
    sock.unitName = QStringLiteral("双");
    sock.price = 19.9;
    cart.add(sock);
    cart.setRoundOff(0.9);
    PosSubmitOptions paid;
    paid.receivedAmount = 50;
    PosOfflineSale offline;
    offline.clientOrderNo = QStringLiteral("POS1734321663000125");
    offline.payload = PosCheckoutPayload::build(cart, PosPayMethod::cash, paid, {offline.clientOrderNo, {}, {}});
    offline.lines = cart.lines();
    offline.soldAt = QDateTime(QDate(2024, 12, 16), QTime(14, 40, 12));
    const RetailReceiptData queued = PosReceiptData::fromOfflineSale(offline, d.shopName, d.cashier);
    for (const int columns : {32, 48})
        save(buildCashDrawerKick(0) + buildRetailReceipt(queued, columns), columns,
             QStringLiteral("receipt_offline_%1mm.png").arg(columns == 32 ? 58 : 80));

    // A cash refund at the counter: the drawer pulse and the slip.
    RefundSlipData slip;
    slip.shopName = d.shopName;
    slip.orderNo = d.orderNo;
    slip.time = QDateTime(QDate(2024, 12, 16), QTime(15, 5, 40));
    slip.cashier = d.cashier;
    slip.lines = {{QStringLiteral("南极人 纯棉袜 · 黑色 / M"), 2, 19.9, 39.8},
                  {QStringLiteral("可口可乐 330ml 经典"), 1, 3.5, 3.5}};
    slip.amount = 43.3;
    for (const int columns : {32, 48})
        save(buildCashDrawerKick(0) + buildRefundSlip(slip, columns), columns,
             QStringLiteral("refund_slip_%1mm.png").arg(columns == 32 ? 58 : 80));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files."), QStringLiteral("DIR")});
    parser.process(app);
    g_out = parser.value(QStringLiteral("out"));
    if (g_out.isEmpty())
        parser.showHelp(2);
    QDir().mkpath(g_out);

    VornTheme::install(VornTheme::light());
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("gallery.ini")));
    MemoryCredentialStore creds;
    VornApiClient api(VornApiClient::builtInBaseUrl());
    VornSession session(&api, &prefs, &creds);

    // A server that accepts and never answers keeps a login running for the picture.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);

    // A loopback port where nothing listens: the printer's failure without reaching any other machine.
    PosPrintConfig printConfig(&prefs);
    printConfig.load();
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = 1;
    printConfig.saveEndpoint(e);

    // Three sales waiting after a pass with the network down.
    VornApiClient offlineApi(QStringLiteral("http://127.0.0.1:1/api"));
    offlineApi.setRetryBaseDelay(std::chrono::milliseconds(1));
    PosOfflineQueue queue(&offlineApi, dir.filePath(QStringLiteral("gallery_queue.db")));
    const QStringList numbers = {QStringLiteral("POS17343216630001"), QStringLiteral("POS17343217120002"),
                                 QStringLiteral("POS17343218050003")};
    const QList<double> amounts = {128.5, 36, 1999};
    for (int i = 0; i < numbers.size(); ++i)
        (void)QCoro::waitFor(
            queue.enqueueSale(numbers[i], Json{{"client_order_no", numbers[i].toStdString()}}, amounts[i]));
    QCoro::waitFor(queue.flush());

    // The selling screen reads the demo back office, run here on a loopback port, as the manager
    // (two stores). Its sale rows and thumbnails are the ones a cashier sees in the demo.
    Backoffice::Options officeOptions;
    officeOptions.dataDir = dir.filePath(QStringLiteral("office"));
    officeOptions.seedFile = QStringLiteral(VORN_SEED_FILE);
    officeOptions.loginFailureDelayMs = 0;
    Backoffice office(officeOptions);
    QString officeError;
    if (!office.open(&officeError) || !office.listen(QStringLiteral("127.0.0.1"), 0))
        qFatal("gallery: the demo back office did not start: %s", qPrintable(officeError));
    AppScope scope(std::make_unique<Preferences>(dir.filePath(QStringLiteral("till.ini"))),
                   std::make_unique<MemoryCredentialStore>(),
                   std::make_unique<VornApiClient>(QStringLiteral("http://127.0.0.1:%1/api").arg(office.port())));
    scope.setOfflineQueuePath(dir.filePath(QStringLiteral("till_queue.db")));
    if (!QCoro::waitFor(scope.session()->login(QStringLiteral("manager"), QStringLiteral("demo1234"))))
        qFatal("gallery: the demo login failed");

    GalleryContext context;
    context.scope = &scope;
    context.session = &session;
    context.preferences = &prefs;
    context.credentials = &creds;
    context.printConfig = &printConfig;
    context.offlineQueue = &queue;
    context.silentBaseUrl = QStringLiteral("http://127.0.0.1:%1/api").arg(silent.serverPort());

    bool ok = true;
    const QList<GalleryRow> rows = galleryRows();
    for (const bool dark : {false, true}) {
        VornTheme::install(dark ? VornTheme::dark() : VornTheme::light());
        for (const GalleryRow &row : rows) {
            ok = shoot(row, context, dark ? QStringLiteral("_dark") : QString()) && ok;
        }
    }
    receipts();
    std::printf("wrote %d pictures to %s\nVornSans resolves to: %s\n", g_written, qPrintable(g_out),
                qPrintable(VornText::resolvedFamily()));
    return ok ? 0 : 1;
}
