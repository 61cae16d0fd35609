#include "backoffice.h"
#include "core/api/vorn_api_client.h"
#include "core/state/vorn_session.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/state/pos_cart.h"
#include "pos/state/pos_catalogue.h"
#include "pos/state/pos_offline_queue.h"

#include "test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

namespace {

Json seed()
{
    QFile f(QStringLiteral(VORN_SEED_FILE));
    f.open(QIODevice::ReadOnly);
    return vjson::parse(f.readAll());
}

} // namespace

class TestBackoffice final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void authAndStores();
    void catalogue();
    void checkoutBooksOnceAndValidates();
    void tillSellsOnlineAndOffline();
    void shiftsAndLists();
    void faultRoutes();
    void expiredTokenSignsOut();
    void holds();
    void recentOrdersAndReturns();
    void couponsAndForms();
    void receiptsAndPrinters();
    void wechatPay();

private:
    QCoro::Task<bool> _login(QString account = QStringLiteral("cashier"));

    Json _seed;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<Backoffice> _office;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<MemoryCredentialStore> _creds;
    std::unique_ptr<VornSession> _session;
};

void TestBackoffice::initTestCase()
{
    _seed = seed();
    QVERIFY(_seed.is_object());
}

void TestBackoffice::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    Backoffice::Options options;
    options.dataDir = _dir->filePath(QStringLiteral("office"));
    options.seedFile = QStringLiteral(VORN_SEED_FILE);
    _office = std::make_unique<Backoffice>(options);
    QString error;
    QVERIFY2(_office->open(&error), qPrintable(error));
    QVERIFY(_office->listen(QStringLiteral("127.0.0.1"), 0));
    _api = std::make_unique<VornApiClient>(QStringLiteral("http://127.0.0.1:%1/api").arg(_office->port()));
    _api->setRetryBaseDelay(5ms);
    _prefs = std::make_unique<Preferences>(_dir->filePath(QStringLiteral("p.ini")));
    _creds = std::make_unique<MemoryCredentialStore>();
    _session = std::make_unique<VornSession>(_api.get(), _prefs.get(), _creds.get());
}

void TestBackoffice::cleanup()
{
    _session.reset();
    _creds.reset();
    _prefs.reset();
    _api.reset();
    _office.reset();
    _dir.reset();
}

QCoro::Task<bool> TestBackoffice::_login(QString account)
{
    co_return co_await _session->login(account, QStringLiteral("demo1234"));
}

void TestBackoffice::authAndStores()
{
    QCOMPARE(await(_api->get(QStringLiteral("/products"))).error()->kind, ApiErrorKind::unauthorized);
    QVERIFY(!await(_session->login(QStringLiteral("cashier"), QStringLiteral("wrong"))));
    QCOMPARE(_session->errorMessage(), std::optional<QString>(QStringLiteral("账号或密码错误")));
    QVERIFY(await(_login(QStringLiteral("cashier@quorvel.demo"))));
    QCOMPARE(_session->user()->name, QStringLiteral("王小明"));
    QCOMPARE(_session->stores().size(), 1);
    QCOMPARE(_session->enterpriseName(), std::optional<QString>(QStringLiteral("翎岫便利")));
    QVERIFY(_session->enabledPlugins().contains(QStringLiteral("lot_expiry")));

    // A store the cashier may not use.
    _api->setStoreId(2);
    QCOMPARE(await(_api->get(QStringLiteral("/products"))).error()->kind, ApiErrorKind::forbidden);
    _api->setStoreId(1);

    // The manager works in both stores; sign-out ends the token on the server too.
    await(_session->signOut());
    QVERIFY(await(_login(QStringLiteral("manager"))));
    QCOMPARE(_session->stores().size(), 2);
    QVERIFY(_session->permissions().contains(QStringLiteral("*")));
    const QString token = *_api->token();
    await(_session->signOut());
    _api->setToken(token);
    QCOMPARE(await(_api->get(QStringLiteral("/categories"))).error()->kind, ApiErrorKind::unauthorized);
}

void TestBackoffice::catalogue()
{
    QVERIFY(await(_login()));
    const Json &products = _seed["products"];
    QVERIFY(products.size() >= 200);

    ApiResult page =
        await(_api->get(QStringLiteral("/products"), {{QStringLiteral("search"), QStringLiteral("农夫山泉")},
                                                      {QStringLiteral("per_page"), QStringLiteral("60")}}));
    const QList<Json> rows = VornApiClient::extractList(page.data());
    QVERIFY(!rows.isEmpty());
    for (const Json &row : rows)
        QVERIFY(vjson::textOf(row["name"]).contains(QStringLiteral("农夫山泉")));
    QCOMPARE(VornApiClient::extractPagination(page.data()).total, qint64(rows.size()));

    page = await(_api->get(QStringLiteral("/products"), {{QStringLiteral("category_id"), QStringLiteral("10")},
                                                         {QStringLiteral("per_page"), QStringLiteral("5")},
                                                         {QStringLiteral("page"), QStringLiteral("2")}}));
    const Pagination paging = VornApiClient::extractPagination(page.data());
    QCOMPARE(paging.currentPage, 2);
    QVERIFY(paging.lastPage >= 2);

    // Product, variant and packaging barcodes.
    const Json *withVariants = nullptr;
    const Json *withCase = nullptr;
    for (const Json &p : products) {
        if (!withVariants && !p["variants"].empty())
            withVariants = &p;
        if (!withCase && !p["packages"].empty())
            withCase = &p;
    }
    QVERIFY(withVariants && withCase);
    ApiResult byCode =
        await(_api->post(QStringLiteral("/products/by-code"), Json{{"barcode", (*withVariants)["barcode"]}}));
    QVERIFY(byCode.data()["data"]["matched"] == true);
    byCode = await(
        _api->post(QStringLiteral("/products/by-code"), Json{{"barcode", (*withVariants)["variants"][1]["barcode"]}}));
    QVERIFY(byCode.data()["data"]["variant"]["id"] == (*withVariants)["variants"][1]["id"]);
    byCode = await(
        _api->post(QStringLiteral("/products/by-code"), Json{{"barcode", (*withCase)["packages"][0]["barcode"]}}));
    QCOMPARE(byCode.data()["data"]["unit_rate"].get<int>(), 12);
    QVERIFY(byCode.data()["data"]["unit_name"] == "箱");
    byCode = await(_api->post(QStringLiteral("/products/by-code"), Json{{"barcode", "0000000000000"}}));
    QVERIFY(byCode.data()["data"]["matched"] == false);

    // Every seeded barcode is a valid EAN-13.
    for (const Json &p : products) {
        const std::string code = p["barcode"].get<std::string>();
        int sum = 0;
        for (int i = 0; i < 12; ++i)
            sum += (code[i] - '0') * (i % 2 ? 3 : 1);
        QCOMPARE(code.size(), size_t(13));
        QCOMPARE((10 - sum % 10) % 10, code[12] - '0');
    }

    const ApiResult combos =
        await(_api->get(QStringLiteral("/product-combos"), {{QStringLiteral("status"), QStringLiteral("active")}}));
    QVERIFY(combos.data()["data"]["items"].size() >= 3);
    QVERIFY(combos.data()["data"]["items"][0].contains("sellable"));
    QCOMPARE(VornApiClient::extractList(await(_api->get(QStringLiteral("/categories"))).data()).size(), 10);
    const ApiResult init = await(_api->get(QStringLiteral("/pos/init")));
    QVERIFY(init.data()["data"]["pay_tiles"].begin().key() == "cash");
}

void TestBackoffice::checkoutBooksOnceAndValidates()
{
    QVERIFY(await(_login()));
    const Json sale = {{"payment_method", "cash"},
                       {"items", {{{"product_id", 2}, {"quantity", 3}, {"unit_price", 5}}}},
                       {"received_amount", 20},
                       {"client_order_no", "POS-T1"}};
    const ApiResult first = await(_api->post(QStringLiteral("/pos/checkout"), sale));
    QVERIFY(first.ok());
    const qint64 id = first.data()["data"]["id"].get<qint64>();
    const ApiResult again = await(_api->post(QStringLiteral("/pos/checkout"), sale));
    QCOMPARE(again.error()->status, std::optional<int>(409));
    const ApiResult record = await(_api->get(QStringLiteral("/sales/%1").arg(id)));
    QCOMPARE(record.data()["data"]["change_amount"].get<double>(), 5.0);
    QCOMPARE(record.data()["data"]["items"].size(), size_t(1));

    const ApiResult invalid = await(
        _api->post(QStringLiteral("/pos/checkout"), Json{{"payment_method", "bitcoin"}, {"items", Json::array()}}));
    QCOMPARE(invalid.error()->kind, ApiErrorKind::validation);
    QVERIFY(invalid.error()->fieldErrors->contains(QStringLiteral("payment_method")));
    QVERIFY(invalid.error()->fieldErrors->contains(QStringLiteral("items")));
    QVERIFY(invalid.error()->fieldErrors->contains(QStringLiteral("client_order_no")));

    // Short cash for a walk-in is refused; for a customer the rest becomes debt.
    Json shortCash = sale;
    shortCash["client_order_no"] = "POS-T2";
    shortCash["received_amount"] = 10;
    QCOMPARE(await(_api->post(QStringLiteral("/pos/checkout"), shortCash)).error()->kind, ApiErrorKind::validation);
    shortCash["customer_id"] = 1;
    QVERIFY(await(_api->post(QStringLiteral("/pos/checkout"), shortCash)).ok());
    const ApiResult customers =
        await(_api->get(QStringLiteral("/pos/customers"), {{QStringLiteral("search"), QStringLiteral("M000001")}}));
    const double debtBefore = _seed["customers"][0]["debt"].get<double>();
    QCOMPARE(customers.data()["data"]["items"][0]["debt"].get<double>(), debtBefore + 5.0);
}

void TestBackoffice::tillSellsOnlineAndOffline()
{
    QVERIFY(await(_login()));
    PosOfflineQueue queue(_api.get(), _dir->filePath(QStringLiteral("queue.db")));
    PosCart cart(&queue, _api.get());
    await(PosCatalogue(_api.get()).loadWarehouses(&cart));
    QCOMPARE(cart.warehouseId(), std::optional<qint64>(1));
    CartLine line;
    line.productId = 3;
    line.price = 6;
    line.quantity = 2;
    cart.add(line);
    PosCart::SubmitOptions cash;
    cash.receivedAmount = 20;
    QCOMPARE(await(cart.submit(PosPayMethod::cash, cash)), std::nullopt);
    QVERIFY(cart.lastSaleId().has_value());

    // The connection drops for every send of the next sale (the network stack may resend a dropped
    // request once by itself): it is queued, then delivered once.
    const Json fault = {{"path", "/api/pos/checkout"}, {"count", 8}, {"drop", true}};
    QVERIFY(await(_api->post(QStringLiteral("/__admin/faults"), fault)).ok());
    cart.add(line);
    QCOMPARE(await(cart.submit(PosPayMethod::cash, cash)), std::nullopt);
    QCOMPARE(queue.pendingCount(), 1);
    QVERIFY(await(_api->del(QStringLiteral("/__admin/faults"))).ok());
    await(queue.flush());
    QCOMPARE(queue.pendingCount(), 0);
    QCOMPARE(queue.failedCount(), 0);
    const ApiResult again = await(_api->get(QStringLiteral("/sales/%1").arg(*cart.lastSaleId() + 1)));
    QVERIFY(again.ok());
    QVERIFY(!await(_api->get(QStringLiteral("/sales/%1").arg(*cart.lastSaleId() + 2))).ok());
}

void TestBackoffice::shiftsAndLists()
{
    QVERIFY(await(_login()));
    QVERIFY(await(_api->get(QStringLiteral("/attendance/shift-status"))).data()["data"]["open"] == false);
    QVERIFY(await(_api->post(QStringLiteral("/attendance/shift/open"), Json{{"opening_cash", 200}})).ok());
    QCOMPARE(await(_api->post(QStringLiteral("/attendance/shift/open"), Json::object())).error()->kind,
             ApiErrorKind::validation);
    for (int i = 0; i < 2; ++i) {
        const Json sale = {{"payment_method", i ? "wechat" : "cash"},
                           {"items", {{{"product_id", 5}, {"quantity", 1}, {"unit_price", 10}}}},
                           {"client_order_no", QStringLiteral("S%1").arg(i).toStdString()}};
        QVERIFY(await(_api->post(QStringLiteral("/pos/checkout"), sale)).ok());
    }
    const ApiResult closed = await(_api->post(QStringLiteral("/attendance/shift/close"), Json{{"closing_cash", 210}}));
    QCOMPARE(closed.data()["data"]["sale_count"].get<int>(), 2);
    QCOMPARE(closed.data()["data"]["totals"]["cash"].get<double>(), 10.0);
    QCOMPARE(closed.data()["data"]["totals"]["wechat"].get<double>(), 10.0);

    for (const QString &path : {QStringLiteral("/customers"), QStringLiteral("/stock"), QStringLiteral("/purchases"),
                                QStringLiteral("/suppliers")}) {
        const ApiResult list = await(_api->get(path, {{QStringLiteral("per_page"), QStringLiteral("5")}}));
        QVERIFY2(list.ok(), qPrintable(path));
        QVERIFY(!VornApiClient::extractList(list.data()).isEmpty());
        QVERIFY(VornApiClient::extractPagination(list.data()).total > 0);
    }
    const ApiResult found =
        await(_api->get(QStringLiteral("/customers"), {{QStringLiteral("search"), QStringLiteral("M000002")}}));
    QCOMPARE(VornApiClient::extractPagination(found.data()).total, 1);
}

void TestBackoffice::faultRoutes()
{
    QVERIFY(await(_login()));
    QVERIFY(await(_api->post(QStringLiteral("/__admin/faults"),
                             Json{{"path", "/api/categories"}, {"count", 1}, {"status", 503}}))
                .ok());
    QVERIFY(await(_api->post(QStringLiteral("/__admin/faults"),
                             Json{{"path", "/api/warehouses"}, {"count", 1}, {"wait_ms", 400}}))
                .ok());
    _api->setDefaultTimeout(150ms);
    // 503 once, then the retry gets through.
    QVERIFY(await(_api->get(QStringLiteral("/categories"))).ok());
    // The slow answer runs past the limit once; the retry answers.
    QVERIFY(await(_api->get(QStringLiteral("/warehouses"))).ok());
    QVERIFY(await(_api->del(QStringLiteral("/__admin/faults"))).ok());
}

void TestBackoffice::expiredTokenSignsOut()
{
    _office.reset();
    Backoffice::Options options;
    options.dataDir = _dir->filePath(QStringLiteral("office2"));
    options.seedFile = QStringLiteral(VORN_SEED_FILE);
    options.tokenTtlSeconds = 0;
    _office = std::make_unique<Backoffice>(options);
    QString error;
    QVERIFY(_office->open(&error));
    QVERIFY(_office->listen(QStringLiteral("127.0.0.1"), 0));
    _api->setBaseUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(_office->port()));
    // The login answer arrives, but the token has already expired for the bootstrap.
    await(_session->login(QStringLiteral("cashier"), QStringLiteral("demo1234")));
    QTest::qWait(1100);
    await(_api->get(QStringLiteral("/categories")));
    QTRY_VERIFY(!_session->isLoggedIn());
}

void TestBackoffice::holds()
{
    QVERIFY(await(_login()));
    const Json hold = {
        {"warehouse_id", 1}, {"cart_items", {{{"product_id", 4}, {"name", "x"}, {"quantity", 2}, {"unit_price", 10}}}},
        {"discount", 1},     {"round_off", 0.5},
        {"notes", "等朋友"}, {"customer_id", 2}};
    const ApiResult held =
        await(_api->post(QStringLiteral("/pos/hold"), hold, ApiPostOptions{true, std::nullopt, false}));
    QVERIFY(held.ok());
    const QString key = vjson::textOf(held.data()["data"]["hold_key"]);
    const ApiResult list = await(_api->get(QStringLiteral("/pos/holds")));
    QCOMPARE(list.data()["data"].size(), size_t(1));
    QCOMPARE(list.data()["data"][0]["total_amount"].get<double>(), 18.5);
    QVERIFY(list.data()["data"][0]["customer_name"] == _seed["customers"][1]["name"]);
    // Checking out the recalled order removes the hold.
    const Json sale = {{"payment_method", "wechat"},
                       {"items", {{{"product_id", 4}, {"quantity", 2}, {"unit_price", 10}}}},
                       {"held_key", key.toStdString()},
                       {"client_order_no", "H1"}};
    QVERIFY(await(_api->post(QStringLiteral("/pos/checkout"), sale)).ok());
    QVERIFY(await(_api->get(QStringLiteral("/pos/holds"))).data()["data"].empty());
    QCOMPARE(await(_api->del(QStringLiteral("/pos/holds/") + key)).error()->kind, ApiErrorKind::notFound);
}

void TestBackoffice::recentOrdersAndReturns()
{
    QVERIFY(await(_login()));
    const Json sale = {{"payment_method", "cash"},
                       {"items", {{{"product_id", 6}, {"quantity", 3}, {"unit_price", 10}}}},
                       {"discount", 3},
                       {"received_amount", 30},
                       {"client_order_no", "R1"}};
    const qint64 id = await(_api->post(QStringLiteral("/pos/checkout"), sale)).data()["data"]["id"].get<qint64>();
    const ApiResult recent =
        await(_api->get(QStringLiteral("/pos/recent-orders"), {{QStringLiteral("limit"), QStringLiteral("30")}}));
    const Json &orders = recent.data()["data"];
    QVERIFY(orders.size() >= 5);
    QCOMPARE(orders[0]["id"].get<qint64>(), id);
    QVERIFY(orders[0]["can_return"] == true);
    QCOMPARE(orders[0]["discount_factor"].get<double>(), 0.9);
    bool someExpired = false;
    for (const Json &o : orders)
        someExpired = someExpired || (o["return_expired"] == true && o["can_return"] == false);
    QVERIFY(someExpired); // the seed's older sales are past the window

    const qint64 item = orders[0]["items"][0]["id"].get<qint64>();
    const QString path = QStringLiteral("/pos/sales/%1/return").arg(id);
    ApiResult refused = await(_api->post(path, Json{{"items", {{{"sale_item_id", item}, {"return_quantity", 4}}}}}));
    QCOMPARE(refused.error()->kind, ApiErrorKind::validation);
    const ApiResult done = await(_api->post(path, Json{{"items", {{{"sale_item_id", item}, {"return_quantity", 2}}}}}));
    QCOMPARE(done.data()["refund_amount"].get<double>(), 18.0);
    const ApiResult after = await(_api->get(QStringLiteral("/pos/recent-orders")));
    QCOMPARE(after.data()["data"][0]["items"][0]["quantity"].get<double>(), 1.0);
    refused = await(_api->post(path, Json{{"items", {{{"sale_item_id", item}, {"return_quantity", 2}}}}}));
    QCOMPARE(refused.error()->kind, ApiErrorKind::validation);
    for (const Json &o : orders) {
        if (o["return_expired"] == true) {
            const ApiResult late =
                await(_api->post(QStringLiteral("/pos/sales/%1/return").arg(o["id"].get<qint64>()),
                                 Json{{"items", {{{"sale_item_id", o["items"][0]["id"]}, {"return_quantity", 1}}}}}));
            QVERIFY(late.error()->message.contains(QStringLiteral("退货时限")));
            break;
        }
    }
}

void TestBackoffice::couponsAndForms()
{
    QVERIFY(await(_login()));
    ApiResult coupon =
        await(_api->post(QStringLiteral("/pos/coupon/validate"), Json{{"code", " save10 "}, {"cart_total", 120}}));
    QCOMPARE(coupon.data()["data"]["discount"].get<double>(), 10.0);
    coupon = await(_api->post(QStringLiteral("/pos/coupon/validate"), Json{{"code", "SAVE10"}, {"cart_total", 50}}));
    QCOMPARE(coupon.error()->kind, ApiErrorKind::validation);
    QCOMPARE(await(_api->post(QStringLiteral("/pos/coupon/validate"), Json{{"code", "EXPIRED"}, {"cart_total", 50}}))
                 .error()
                 ->message,
             QStringLiteral("优惠券已过期"));

    ApiResult created =
        await(_api->post(QStringLiteral("/products"),
                         Json{{"name", ""}, {"barcode", _seed["products"][0]["barcode"]}, {"retail_price", 1}}));
    QVERIFY(created.error()->fieldErrors->contains(QStringLiteral("name")));
    QVERIFY(created.error()->fieldErrors->contains(QStringLiteral("barcode")));
    created = await(
        _api->post(QStringLiteral("/products"),
                   Json{{"name", "手工酸奶"}, {"barcode", "6900000000017"}, {"retail_price", "8.5"}, {"unit", "杯"}}));
    QVERIFY(created.ok());
    const qint64 id = created.data()["data"]["id"].get<qint64>();
    QVERIFY(await(_api->put(QStringLiteral("/products/%1").arg(id),
                            Json{{"name", "手工酸奶（原味）"}, {"retail_price", 9}}))
                .ok());
    const ApiResult found = await(_api->post(QStringLiteral("/products/by-code"), Json{{"barcode", "6900000000017"}}));
    QVERIFY(found.data()["data"]["product"]["name"] == "手工酸奶（原味）");

    const ApiResult purchase = await(
        _api->post(QStringLiteral("/purchases"),
                   Json{{"supplier_id", 1},
                        {"warehouse_id", 1},
                        {"items", {{{"product_id", id}, {"quantity", 24}, {"unit_price", 4}, {"subtotal", 96}}}}}));
    QCOMPARE(purchase.data()["data"]["total_amount"].get<double>(), 96.0);
    QCOMPARE(await(_api->get(QStringLiteral("/products/%1").arg(id))).data()["data"]["instock"].get<double>(), 24.0);
    QCOMPARE(await(_api->post(QStringLiteral("/purchases"), Json{{"items", Json::array()}})).error()->kind,
             ApiErrorKind::validation);
}

void TestBackoffice::receiptsAndPrinters()
{
    QVERIFY(await(_login()));
    const ApiResult printers = await(_api->get(QStringLiteral("/system/printers")));
    QVERIFY(printers.data()["data"]["items"].size() >= 3);
    QVERIFY(printers.data()["data"]["items"][0]["type"] == "network");

    const ApiResult url =
        await(_api->get(QStringLiteral("/pos/receipt/url/1"), {{QStringLiteral("paper"), QStringLiteral("58mm")}}));
    const QUrl link(vjson::textOf(url.data()["data"]["url"]));
    QVERIFY(link.isValid());
    QNetworkAccessManager plain;
    const auto fetch = [&plain](const QUrl &u) {
        std::unique_ptr<QNetworkReply> reply(plain.get(QNetworkRequest(u)));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        done.wait(5000);
        return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                         QString::fromUtf8(reply->readAll())};
    };
    const auto [status, page] = fetch(link);
    QCOMPARE(status, 200);
    QVERIFY(page.contains(QStringLiteral("翎岫便利")));
    QUrl tampered = link;
    QUrlQuery q(tampered);
    q.removeQueryItem(QStringLiteral("expires"));
    q.addQueryItem(QStringLiteral("expires"), QStringLiteral("9999999999"));
    tampered.setQuery(q);
    QCOMPARE(fetch(tampered).first, 403);
}

void TestBackoffice::wechatPay()
{
    QVERIFY(await(_login()));
    ApiResult pay =
        await(_api->post(QStringLiteral("/pos/wechat/micropay"),
                         Json{{"auth_code", "134567890123456789"}, {"amount", 9.9}, {"out_trade_no", "T1"}}));
    QVERIFY(pay.data()["paid"] == false);
    QVERIFY(pay.data()["message"] == "顾客零钱余额不足");
    pay = await(_api->post(QStringLiteral("/pos/wechat/micropay"), Json{{"auth_code", "12345"}, {"amount", 9.9}}));
    QVERIFY(pay.data()["paid"] == false);
    pay = await(_api->post(QStringLiteral("/pos/wechat/micropay"),
                           Json{{"auth_code", "120000000000000001"}, {"amount", 9.9}, {"out_trade_no", "T2"}}));
    QVERIFY(pay.data()["paid"] == true);
    QVERIFY(pay.data()["out_trade_no"] == "T2");

    const ApiResult native =
        await(_api->post(QStringLiteral("/pos/wechat/native"), Json{{"amount", 12.5}, {"out_trade_no", "N1"}}));
    QVERIFY(vjson::textOf(native.data()["qr_svg"]).startsWith(QStringLiteral("<svg")));
    QVERIFY(
        await(_api->post(QStringLiteral("/pos/wechat/native-query"), Json{{"out_trade_no", "N1"}})).data()["paid"] ==
        false);
    QNetworkAccessManager phone;
    std::unique_ptr<QNetworkReply> scan(phone.get(QNetworkRequest(QUrl(vjson::textOf(native.data()["code_url"])))));
    QSignalSpy scanned(scan.get(), &QNetworkReply::finished);
    QVERIFY(scanned.wait(5000));
    const ApiResult query = await(_api->post(QStringLiteral("/pos/wechat/native-query"), Json{{"out_trade_no", "N1"}}));
    QVERIFY(query.data()["paid"] == true);
    QVERIFY(query.data()["trade_state"] == "SUCCESS");

    QVERIFY(await(_api->post(QStringLiteral("/pos/wechat/native"), Json{{"amount", 3}, {"out_trade_no", "N2"}})).ok());
    QVERIFY(await(_api->post(QStringLiteral("/pos/wechat/native-close"), Json{{"out_trade_no", "N2"}})).ok());
    QVERIFY(await(_api->post(QStringLiteral("/pos/wechat/query"), Json{{"out_trade_no", "N2"}})).data()["closed"] ==
            true);
}

QTEST_GUILESS_MAIN(TestBackoffice)
#include "tst_backoffice.moc"
