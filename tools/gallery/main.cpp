// vorn_gallery --out DIR: renders every screen and dialog built so far, with fixture data, to PNG
// files on the offscreen platform, so their look can be checked without a display.
#include "core/api/vorn_api_client.h"
#include "core/print/retail_receipt.h"
#include "core/state/vorn_session.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/panels/offline_sync_chip.h"
#include "pos/screens/login_screen.h"
#include "pos/screens/pos_print_settings_dialog.h"
#include "pos/screens/server_address_dialog.h"
#include "pos/state/pos_offline_queue.h"
#include "pos/state/pos_print_config.h"
#include "receipt_interpreter.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_skeleton.h"
#include "ui/components/vorn_status_badge.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/vorn_page.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>

namespace {

QString g_out;
int g_written = 0;

void settle(int ms = 60)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void shoot(QWidget *w, const QString &name, QSize size)
{
    w->resize(size);
    w->show();
    settle();
    const QString path = QDir(g_out).filePath(name + QStringLiteral(".png"));
    if (!w->grab().save(path))
        qFatal("cannot write %s", qPrintable(path));
    ++g_written;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(VornText::titleSmall().font);
    return l;
}

QWidget *canvas(const QString &objectName)
{
    auto *w = new QWidget;
    w->setObjectName(objectName);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("QWidget#%1 { background:#f8fafb; }").arg(objectName));
    return w;
}

// The design kit's pieces on one sheet.
void componentSheet()
{
    QWidget *sheet = canvas(QStringLiteral("componentSheet"));
    auto *grid = new QGridLayout(sheet);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(12);
    int row = 0;

    grid->addWidget(heading(QStringLiteral("金额"), sheet), row++, 0, 1, 4);
    grid->addWidget(new VornMoney(1234567.891, 28, 700, std::nullopt, sheet), row, 0);
    grid->addWidget(new VornMoney(99.5, 18, 600, QColor(0xFFC62828), sheet), row, 1);
    grid->addWidget(new VornMoney(0, 15, 500, QColor(0xFF0E7C6B), sheet), row, 2);
    grid->addWidget(new VornMoney(-5, 15, 500, std::nullopt, sheet), row++, 3);

    grid->addWidget(heading(QStringLiteral("状态徽标"), sheet), row++, 0, 1, 4);
    auto *badges = new QHBoxLayout;
    badges->setSpacing(8);
    badges->addWidget(new VornStatusBadge(QStringLiteral("默认"), VornStatusKind::active, sheet));
    badges->addWidget(new VornStatusBadge(QStringLiteral("会员"), VornStatusKind::active, sheet));
    badges->addWidget(new VornStatusBadge(QStringLiteral("12"), VornStatusKind::active, sheet));
    badges->addWidget(new VornStatusBadge(QStringLiteral("待处理"), VornStatusKind::pending, sheet));
    badges->addWidget(new VornStatusBadge(QStringLiteral("已完成"), VornStatusKind::positive, sheet));
    badges->addWidget(new VornStatusBadge(QStringLiteral("停用"), VornStatusKind::inactive, sheet));
    badges->addWidget(new VornStatusBadge(QStringLiteral("普通"), VornStatusKind::neutral, sheet));
    badges->addStretch(1);
    grid->addLayout(badges, row++, 0, 1, 4);

    grid->addWidget(heading(QStringLiteral("按钮"), sheet), row++, 0, 1, 4);
    const auto button = [sheet](const QString &text, const QString &variant, bool enabled) {
        auto *b = new QPushButton(text, sheet);
        b->setProperty("vornVariant", variant);
        b->setEnabled(enabled);
        return b;
    };
    grid->addWidget(button(QStringLiteral("结 算 (F8)"), QStringLiteral("filled"), true), row, 0);
    grid->addWidget(button(QStringLiteral("挂单"), QString(), true), row, 1);
    grid->addWidget(button(QStringLiteral("服务器设置"), QStringLiteral("text"), true), row, 2);
    grid->addWidget(button(QStringLiteral("不可用"), QStringLiteral("filled"), false), row++, 3);

    grid->addWidget(heading(QStringLiteral("输入框"), sheet), row++, 0, 1, 4);
    auto *normal = new QLineEdit(sheet);
    normal->setPlaceholderText(QStringLiteral("搜索商品名称 / 条码"));
    auto *filled = new QLineEdit(QStringLiteral("6901234567892"), sheet);
    auto *error = new QLineEdit(sheet);
    error->setProperty("vornError", true);
    error->setPlaceholderText(QStringLiteral("请输入账号"));
    auto *disabled = new QLineEdit(QStringLiteral("不可编辑"), sheet);
    disabled->setEnabled(false);
    grid->addWidget(normal, row, 0);
    grid->addWidget(filled, row, 1);
    grid->addWidget(error, row, 2);
    grid->addWidget(disabled, row++, 3);

    grid->addWidget(heading(QStringLiteral("勾选与标签"), sheet), row++, 0, 1, 4);
    auto *check = new QCheckBox(QStringLiteral("记住登录"), sheet);
    check->setChecked(true);
    grid->addWidget(check, row, 0);
    auto *chip = new QLabel(QStringLiteral("饮料 · 24"), sheet);
    chip->setProperty("vornRole", QStringLiteral("chip"));
    grid->addWidget(chip, row, 1, Qt::AlignLeft);
    auto *card = new QFrame(sheet);
    card->setProperty("vornRole", QStringLiteral("card"));
    card->setMinimumHeight(56);
    auto *cardText = new QLabel(QStringLiteral("卡片：圆角 12，1 像素描边"), card);
    (new QVBoxLayout(card))->addWidget(cardText);
    grid->addWidget(card, row++, 2, 1, 2);

    grid->addWidget(heading(QStringLiteral("加载占位"), sheet), row++, 0, 1, 4);
    grid->addWidget(new VornSkeleton(3, sheet), row++, 0, 1, 4);
    grid->setRowStretch(row, 1);
    shoot(sheet, QStringLiteral("components"), {1280, 800});

    // The four toasts, each the only one in its window.
    int i = 0;
    for (const auto &show : std::initializer_list<std::function<void(QWidget *)>>{
             [](QWidget *w) { VornToast::success(w, QStringLiteral("服务器地址已更新")); },
             [](QWidget *w) { VornToast::error(w, QStringLiteral("账号或密码错误")); },
             [](QWidget *w) { VornToast::warning(w, QStringLiteral("打印机未连接，已跳过打印")); },
             [](QWidget *w) { VornToast::info(w, QStringLiteral("已恢复 3 笔离线订单")); }}) {
        QWidget *host = canvas(QStringLiteral("toastHost"));
        host->resize(640, 120);
        show(host);
        shoot(host, QStringLiteral("toast_%1").arg(++i), {640, 120});
        delete host;
    }
    delete sheet;
}

void emptyStates()
{
    QWidget *sheet = canvas(QStringLiteral("emptySheet"));
    auto *row = new QHBoxLayout(sheet);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    for (int h : {100, 150, 250, 350, 520}) {
        auto *frame = new QFrame(sheet);
        frame->setProperty("vornRole", QStringLiteral("card"));
        frame->setFixedSize(230, h);
        auto *v = new QVBoxLayout(frame);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(new VornEmptyState(
            QStringLiteral("暂无商品"), QStringLiteral("换个关键词试试，或新建一个商品。"), QStringLiteral("inbox"),
            QStringLiteral("新建商品"), [] {}, false, frame));
        row->addWidget(frame, 0, Qt::AlignTop);
    }
    shoot(sheet, QStringLiteral("empty_states"), {1280, 560});
    delete sheet;
}

void pages()
{
    for (const auto &[name, width] :
         {std::pair{QStringLiteral("page_wide"), 1280}, std::pair{QStringLiteral("page_narrow"), 420}}) {
        auto *content = new VornSkeleton(6);
        QList<QWidget *> actions;
        auto *add = new QPushButton(QStringLiteral("新建商品"));
        add->setProperty("vornVariant", QStringLiteral("filled"));
        actions << new QPushButton(QStringLiteral("导出")) << add;
        VornPage page(QStringLiteral("商品管理"), QStringLiteral("共 214 个商品，12 个库存不足"), actions,
                      {QStringLiteral("后台"), QStringLiteral("商品"), QStringLiteral("商品管理")}, content);
        shoot(&page, name, {width, 600});
    }
}

void loginScreens(VornSession *session)
{
    {
        LoginScreen screen(session);
        shoot(&screen, QStringLiteral("login"), {1280, 800});
        shoot(&screen, QStringLiteral("login_narrow"), {420, 720});
    }
    {
        LoginScreen screen(session);
        screen.resize(1280, 800);
        screen.show();
        screen.findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
        shoot(&screen, QStringLiteral("login_validation"), {1280, 800});
        VornToast::error(&screen, QStringLiteral("账号或密码错误"));
        shoot(&screen, QStringLiteral("login_error_toast"), {1280, 800});
    }
    {
        // A server that accepts and never answers keeps the login running for the picture.
        QTcpServer silent;
        silent.listen(QHostAddress::LocalHost);
        session->api()->setBaseUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(silent.serverPort()));
        LoginScreen screen(session);
        screen.resize(1280, 800);
        screen.show();
        screen.findChild<QLineEdit *>(QStringLiteral("accountField"))->setText(QStringLiteral("cashier"));
        screen.findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(QStringLiteral("secret"));
        screen.findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
        shoot(&screen, QStringLiteral("login_loading"), {1280, 800});
    }
    {
        ServerAddressDialog dialog(VornApiClient::builtInBaseUrl());
        shoot(&dialog, QStringLiteral("server_dialog"), dialog.sizeHint().expandedTo({480, 0}));
    }
}

void printSettings(Preferences *prefs)
{
    PosPrintConfig config(prefs);
    config.load();
    // A loopback port where nothing listens: the failure box without reaching any other machine.
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = 1;
    config.saveEndpoint(e);
    {
        PosPrintSettingsDialog dialog(&config);
        shoot(&dialog, QStringLiteral("print_settings"), {520, 760});
    }
    {
        // After a failed test page: the red box under the switches.
        (void)QCoro::waitFor(config.printRetail(QByteArrayLiteral("x"), false));
        PosPrintSettingsDialog dialog(&config);
        dialog.findChild<QComboBox *>(QStringLiteral("channelSelector"))->setCurrentIndex(2);
        settle(300);
        shoot(&dialog, QStringLiteral("print_settings_cups"), {520, 900});
    }
}

// The offline chip and its details after a pass with the network down (a loopback port where
// nothing listens).
void offlineQueue(const QString &folder)
{
    VornApiClient api(QStringLiteral("http://127.0.0.1:1/api"));
    api.setRetryBaseDelay(std::chrono::milliseconds(1));
    PosOfflineQueue queue(&api, QDir(folder).filePath(QStringLiteral("gallery_queue.db")));
    const QStringList numbers = {QStringLiteral("POS17343216630001"), QStringLiteral("POS17343217120002"),
                                 QStringLiteral("POS17343218050003")};
    const QList<double> amounts = {128.5, 36, 1999};
    for (int i = 0; i < numbers.size(); ++i)
        (void)QCoro::waitFor(
            queue.enqueueSale(numbers[i], Json{{"client_order_no", numbers[i].toStdString()}}, amounts[i]));
    QWidget *bar = canvas(QStringLiteral("statusBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->addWidget(new OfflineSyncChip(&queue, bar));
    row->addStretch(1);
    shoot(bar, QStringLiteral("offline_chip"), {420, 44});
    QCoro::waitFor(queue.flush());
    const auto rows = QCoro::waitFor(queue.pendingList());
    OfflineSyncDetailDialog dialog(&queue, rows);
    shoot(&dialog, QStringLiteral("offline_detail"), {520, 380});
    delete bar;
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

    componentSheet();
    emptyStates();
    pages();
    loginScreens(&session);
    printSettings(&prefs);
    receipts();
    offlineQueue(dir.path());
    std::printf("wrote %d pictures to %s\nVornSans resolves to: %s\n", g_written, qPrintable(g_out),
                qPrintable(VornText::resolvedFamily()));
    return 0;
}
