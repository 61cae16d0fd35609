#include "gallery_registry.h"

#include "core/api/vorn_api_client.h"
#include "core/state/vorn_session.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/app/app_scope.h"
#include "pos/panels/offline_sync_chip.h"
#include "pos/screens/checkout_dialog.h"
#include "pos/screens/login_screen.h"
#include "pos/screens/pos_print_settings_dialog.h"
#include "pos/screens/print_receipt_dialog.h"
#include "pos/screens/restore_splash.h"
#include "pos/screens/server_address_dialog.h"
#include "pos/state/pos_cart.h"
#include "pos/state/pos_offline_queue.h"
#include "pos/state/pos_print_config.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_skeleton.h"
#include "ui/components/vorn_status_badge.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/vorn_page.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QCoroTask>

namespace {

// Holds a screen together with the session it reads; the screen goes first, as in the till, so the
// login it leaves running never answers into a screen whose window is being torn down.
class _ScreenFirstHolder final : public QWidget {
public:
    ~_ScreenFirstHolder() override { delete screen; }
    QPointer<QWidget> screen;
};

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(VornText::titleSmall().font);
    return l;
}

// A checkout on a shell of its own with a filled cart; the shell goes with the dialog.
CheckoutDialog *checkout(GalleryContext &c, bool customer, std::function<void(PosCheckoutFlow *)> setUp)
{
    static QTemporaryDir folder;
    static int n = 0;
    ++n;
    auto *scope =
        new AppScope(std::make_unique<Preferences>(folder.filePath(QStringLiteral("checkout%1.ini").arg(n))),
                     std::make_unique<MemoryCredentialStore>(), std::make_unique<VornApiClient>(c.silentBaseUrl));
    scope->setOfflineQueuePath(folder.filePath(QStringLiteral("queue%1.db").arg(n)));
    PosCart *cart = scope->cart();
    const auto add = [cart](qint64 id, const QString &name, double price, double qty) {
        CartLine l;
        l.productId = id;
        l.name = name;
        l.price = price;
        l.quantity = qty;
        cart->add(l);
    };
    add(1, QStringLiteral("农夫山泉 矿泉水 550ml"), 2, 6);
    add(2, QStringLiteral("可口可乐 可乐 330ml"), 3.5, 4);
    add(7, QStringLiteral("奥利奥 夹心饼干"), 9.9, 2);
    cart->setLineDiscount(QStringLiteral("7"), 1.8);
    if (customer)
        cart->applyCustomer(3, QStringLiteral("吴艳"), 880, 2);
    cart->setRoundOff(0.36);
    auto *dialog = new CheckoutDialog(scope, {});
    scope->setParent(dialog);
    setUp(dialog->flow());
    return dialog;
}

QWidget *canvas(const QString &objectName)
{
    auto *w = new QWidget;
    w->setObjectName(objectName);
    w->setProperty("vornRole", QStringLiteral("page"));
    w->setAttribute(Qt::WA_StyledBackground);
    return w;
}

QWidget *componentSheet()
{
    const VornTheme *theme = VornTheme::installed();
    QWidget *sheet = canvas(QStringLiteral("componentSheet"));
    auto *grid = new QGridLayout(sheet);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(12);
    int row = 0;

    grid->addWidget(heading(QStringLiteral("金额"), sheet), row++, 0, 1, 4);
    grid->addWidget(new VornMoney(1234567.891, 28, 700, std::nullopt, sheet), row, 0);
    grid->addWidget(new VornMoney(99.5, 18, 600, theme->semantic.danger, sheet), row, 1);
    grid->addWidget(new VornMoney(0, 15, 500, theme->brandText(), sheet), row, 2);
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
    grid->addWidget(button(QStringLiteral("作废"), QStringLiteral("danger"), true), row, 0);
    QPushButton *focused = button(QStringLiteral("键盘焦点"), QString(), true);
    focused->setObjectName(QStringLiteral("focusedButton"));
    grid->addWidget(focused, row, 1);
    grid->addWidget(button(QStringLiteral("文字按钮（停用）"), QStringLiteral("text"), false), row, 2);
    auto *combo = new QComboBox(sheet);
    combo->addItems(
        {QStringLiteral("网口（IP:9100）"), QStringLiteral("USB 直写设备"), QStringLiteral("CUPS 打印队列")});
    grid->addWidget(combo, row++, 3);

    grid->addWidget(heading(QStringLiteral("输入框"), sheet), row++, 0, 1, 4);
    auto *normal = new QLineEdit(sheet);
    normal->setPlaceholderText(QStringLiteral("搜索商品名称 / 条码"));
    auto *filled = new QLineEdit(QStringLiteral("6901234567892"), sheet);
    auto *errorInput = new QLineEdit(sheet);
    errorInput->setPlaceholderText(QStringLiteral("请输入账号"));
    auto *errorField = new VornField(QStringLiteral("账号"), errorInput, sheet);
    errorField->setError(QStringLiteral("请输入账号"));
    auto *disabled = new QLineEdit(QStringLiteral("不可编辑"), sheet);
    disabled->setEnabled(false);
    grid->addWidget(normal, row, 0, Qt::AlignTop);
    grid->addWidget(filled, row, 1, Qt::AlignTop);
    grid->addWidget(errorField, row, 2);
    grid->addWidget(disabled, row++, 3, Qt::AlignTop);

    grid->addWidget(heading(QStringLiteral("勾选、开关与标签"), sheet), row++, 0, 1, 4);
    auto *check = new QCheckBox(QStringLiteral("记住登录"), sheet);
    check->setChecked(true);
    grid->addWidget(check, row, 0);
    auto *switchRow =
        new VornSwitchRow(QStringLiteral("结账后自动打小票"), QStringLiteral("关闭后可在订单里手动补打"), sheet);
    switchRow->toggle()->setChecked(true);
    grid->addWidget(switchRow, row, 1);
    auto *chip = new QLabel(QStringLiteral("饮料 · 24"), sheet);
    chip->setProperty("vornRole", QStringLiteral("chip"));
    grid->addWidget(chip, row, 2, Qt::AlignLeft | Qt::AlignVCenter);
    auto *card = new QFrame(sheet);
    card->setProperty("vornRole", QStringLiteral("card"));
    card->setMinimumHeight(56);
    auto *cardText = new QLabel(QStringLiteral("卡片：圆角 12，1 像素描边"), card);
    (new QVBoxLayout(card))->addWidget(cardText);
    grid->addWidget(card, row++, 3);
    auto *texts = new QHBoxLayout;
    texts->setSpacing(16);
    texts->addWidget(VornLabels::muted(QStringLiteral("次要文字"), sheet));
    texts->addWidget(VornLabels::faint(QStringLiteral("更淡的文字"), sheet));
    texts->addWidget(VornLabels::make(QStringLiteral("提示框"), VornLabels::Role::infoNote, sheet));
    texts->addWidget(VornLabels::make(QStringLiteral("错误框"), VornLabels::Role::dangerNote, sheet));
    texts->addStretch(1);
    grid->addLayout(texts, row++, 0, 1, 4);

    grid->addWidget(heading(QStringLiteral("加载占位"), sheet), row++, 0, 1, 4);
    grid->addWidget(new VornSkeleton(3, sheet), row++, 0, 1, 4);
    grid->setRowStretch(row, 1);
    return sheet;
}

QWidget *emptyStates()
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
    return sheet;
}

QWidget *page()
{
    auto *content = new VornSkeleton(6);
    QList<QWidget *> actions;
    auto *add = new QPushButton(QStringLiteral("新建商品"));
    add->setProperty("vornVariant", QStringLiteral("filled"));
    actions << new QPushButton(QStringLiteral("导出")) << add;
    return new VornPage(QStringLiteral("商品管理"), QStringLiteral("共 214 个商品，12 个库存不足"), actions,
                        {QStringLiteral("后台"), QStringLiteral("商品"), QStringLiteral("商品管理")}, content);
}

QWidget *toastHost(void (*show)(QWidget *))
{
    QWidget *host = canvas(QStringLiteral("toastHost"));
    host->resize(640, 120);
    show(host);
    return host;
}

template <typename T>
T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

VornMessageBox::Spec confirmSpec()
{
    VornMessageBox::Spec spec;
    spec.title = QStringLiteral("作废订单");
    spec.text = QStringLiteral("作废后这笔订单不能恢复，库存会退回。确定作废吗？");
    spec.buttons = {QStringLiteral("取消"), QStringLiteral("作废")};
    spec.danger = true;
    return spec;
}

} // namespace

void gallerySettle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QList<GalleryRow> galleryRows()
{
    QList<GalleryRow> rows;
    rows << GalleryRow{QStringLiteral("components"),
                       {1280, 800},
                       [](GalleryContext &) { return componentSheet(); },
                       [](QWidget *w, GalleryContext &) {
                           w->activateWindow();
                           child<QPushButton>(w, "focusedButton")->setFocus(Qt::TabFocusReason);
                       }};
    // A drop-down list opened over its box.
    rows << GalleryRow{QStringLiteral("combo_open"),
                       {420, 300},
                       [](GalleryContext &) -> QWidget * {
                           QWidget *sheet = canvas(QStringLiteral("comboSheet"));
                           auto *v = new QVBoxLayout(sheet);
                           v->setContentsMargins(24, 24, 24, 24);
                           auto *combo = new QComboBox(sheet);
                           combo->setObjectName(QStringLiteral("openCombo"));
                           combo->addItems({QStringLiteral("网口（IP:9100）"), QStringLiteral("USB 直写设备"),
                                            QStringLiteral("CUPS 打印队列")});
                           v->addWidget(new VornField(QStringLiteral("连接方式"), combo, sheet));
                           v->addStretch(1);
                           return sheet;
                       },
                       [](QWidget *w, GalleryContext &) {
                           w->activateWindow();
                           auto *combo = child<QComboBox>(w, "openCombo");
                           combo->showPopup();
                           gallerySettle(200);
                           // The pointer rests on the second entry.
                           combo->view()->setCurrentIndex(combo->model()->index(1, 0));
                       }};
    rows << GalleryRow{QStringLiteral("toast_1"), {640, 120}, [](GalleryContext &) {
                           return toastHost(
                               [](QWidget *w) { VornToast::success(w, QStringLiteral("服务器地址已更新")); });
                       }};
    rows << GalleryRow{QStringLiteral("toast_2"), {640, 120}, [](GalleryContext &) {
                           return toastHost([](QWidget *w) { VornToast::error(w, QStringLiteral("账号或密码错误")); });
                       }};
    rows << GalleryRow{QStringLiteral("toast_3"), {640, 120}, [](GalleryContext &) {
                           return toastHost(
                               [](QWidget *w) { VornToast::warning(w, QStringLiteral("打印机未连接，已跳过打印")); });
                       }};
    rows << GalleryRow{QStringLiteral("toast_4"), {640, 120}, [](GalleryContext &) {
                           return toastHost(
                               [](QWidget *w) { VornToast::info(w, QStringLiteral("已恢复 3 笔离线订单")); });
                       }};
    rows << GalleryRow{QStringLiteral("empty_states"), {1280, 560}, [](GalleryContext &) { return emptyStates(); }};
    rows << GalleryRow{QStringLiteral("page_wide"), {1280, 600}, [](GalleryContext &) { return page(); }};
    rows << GalleryRow{QStringLiteral("page_narrow"), {420, 600}, [](GalleryContext &) { return page(); }};

    rows << GalleryRow{
        QStringLiteral("restore_splash"), {1280, 800}, [](GalleryContext &) -> QWidget * { return new RestoreSplash; }};
    rows << GalleryRow{QStringLiteral("login"),
                       {1280, 800},
                       [](GalleryContext &c) -> QWidget * { return new LoginScreen(c.session); },
                       [](QWidget *w, GalleryContext &) { w->activateWindow(); }};
    rows << GalleryRow{QStringLiteral("login_narrow"), {420, 720}, [](GalleryContext &c) -> QWidget * {
                           return new LoginScreen(c.session);
                       }};
    // The form's own checks: both fields left empty.
    rows << GalleryRow{QStringLiteral("login_validation"),
                       {1280, 800},
                       [](GalleryContext &c) -> QWidget * { return new LoginScreen(c.session); },
                       [](QWidget *w, GalleryContext &) { child<QPushButton>(w, "loginButton")->click(); }};
    // The server refused the login: fields filled, no field errors, the toast.
    rows << GalleryRow{QStringLiteral("login_error_toast"),
                       {1280, 800},
                       [](GalleryContext &c) -> QWidget * { return new LoginScreen(c.session); },
                       [](QWidget *w, GalleryContext &) {
                           child<QLineEdit>(w, "accountField")->setText(QStringLiteral("cashier"));
                           child<QLineEdit>(w, "passwordField")->setText(QStringLiteral("wrong-password"));
                           VornToast::error(w, QStringLiteral("账号或密码错误"));
                       }};
    rows << GalleryRow{QStringLiteral("login_loading"),
                       {1280, 800},
                       [](GalleryContext &c) -> QWidget * {
                           // A session of its own, so that the login it leaves running stays here.
                           auto *holder = new _ScreenFirstHolder;
                           auto *api = new VornApiClient(c.silentBaseUrl);
                           auto *session = new VornSession(api, c.preferences, c.credentials, holder);
                           api->setParent(session);
                           auto *layout = new QVBoxLayout(holder);
                           layout->setContentsMargins(0, 0, 0, 0);
                           holder->screen = new LoginScreen(session, holder);
                           layout->addWidget(holder->screen);
                           return holder;
                       },
                       [](QWidget *w, GalleryContext &) {
                           child<QLineEdit>(w, "accountField")->setText(QStringLiteral("cashier"));
                           child<QLineEdit>(w, "passwordField")->setText(QStringLiteral("secret"));
                           child<QPushButton>(w, "loginButton")->click();
                       }};
    rows << GalleryRow{QStringLiteral("server_dialog"), {480, 260}, [](GalleryContext &) -> QWidget * {
                           return new ServerAddressDialog(VornApiClient::builtInBaseUrl());
                       }};
    rows << GalleryRow{
        QStringLiteral("server_dialog_invalid"),
        {480, 300},
        [](GalleryContext &) -> QWidget * { return new ServerAddressDialog(QStringLiteral("127.0.0.1:8787/api")); },
        [](QWidget *w, GalleryContext &) { child<QPushButton>(w, "serverDialogSave")->click(); }};
    rows << GalleryRow{QStringLiteral("confirm_dialog"), {460, 220}, [](GalleryContext &) -> QWidget * {
                           auto *box = new VornMessageBox(confirmSpec(), nullptr);
                           return box;
                       }};
    rows << GalleryRow{QStringLiteral("print_settings"), {520, 760}, [](GalleryContext &c) -> QWidget * {
                           return new PosPrintSettingsDialog(c.printConfig);
                       }};
    rows << GalleryRow{QStringLiteral("print_settings_cups"),
                       {520, 900},
                       [](GalleryContext &c) -> QWidget * {
                           // After a failed test page: the red box under the switches.
                           (void)QCoro::waitFor(c.printConfig->printRetail(QByteArrayLiteral("x"), false));
                           return new PosPrintSettingsDialog(c.printConfig);
                       },
                       [](QWidget *w, GalleryContext &) {
                           child<QComboBox>(w, "channelSelector")->setCurrentIndex(2);
                           gallerySettle(300);
                       }};
    rows << GalleryRow{QStringLiteral("print_settings_toast"),
                       {520, 760},
                       [](GalleryContext &c) -> QWidget * { return new PosPrintSettingsDialog(c.printConfig); },
                       [](QWidget *w, GalleryContext &) { child<QPushButton>(w, "saveButton")->click(); }};
    rows << GalleryRow{QStringLiteral("offline_chip"), {420, 44}, [](GalleryContext &c) -> QWidget * {
                           QWidget *bar = canvas(QStringLiteral("statusBar"));
                           auto *row = new QHBoxLayout(bar);
                           row->setContentsMargins(16, 8, 16, 8);
                           row->addWidget(new OfflineSyncChip(c.offlineQueue, bar));
                           row->addStretch(1);
                           return bar;
                       }};
    rows << GalleryRow{QStringLiteral("offline_chip_tall"), {420, 160}, [](GalleryContext &c) -> QWidget * {
                           QWidget *bar = canvas(QStringLiteral("statusBar"));
                           auto *row = new QHBoxLayout(bar);
                           row->setContentsMargins(16, 8, 16, 8);
                           row->addWidget(new OfflineSyncChip(c.offlineQueue, bar));
                           row->addStretch(1);
                           return bar;
                       }};
    rows << GalleryRow{QStringLiteral("offline_detail"), {520, 380}, [](GalleryContext &c) -> QWidget * {
                           const QList<PosQueuedSale> list = QCoro::waitFor(c.offlineQueue->pendingList());
                           return new OfflineSyncDetailDialog(c.offlineQueue, list);
                       }};
    rows << GalleryRow{QStringLiteral("checkout_cash_change"), {460, 760}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, false,
                                           [](PosCheckoutFlow *f) { f->setReceivedText(QStringLiteral("50")); });
                       }};
    rows << GalleryRow{QStringLiteral("checkout_cash_short_customer"), {460, 820}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, true,
                                           [](PosCheckoutFlow *f) { f->setReceivedText(QStringLiteral("20")); });
                       }};
    rows << GalleryRow{QStringLiteral("checkout_other_method"), {460, 620}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, false, [](PosCheckoutFlow *f) { f->selectMethod(PosPayMethod::alipay); });
                       }};
    rows << GalleryRow{QStringLiteral("checkout_mixed_gap"), {460, 820}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, false, [](PosCheckoutFlow *f) {
                               f->selectMixed();
                               f->setCashPartText(QStringLiteral("20"));
                               f->setWechatPartText(QStringLiteral("10"));
                           });
                       }};
    rows << GalleryRow{QStringLiteral("checkout_refused"), {460, 700}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, false, [](PosCheckoutFlow *f) {
                               f->selectMethod(PosPayMethod::credit);
                               (void)f->confirm();
                           });
                       }};
    rows << GalleryRow{QStringLiteral("checkout_credit_confirm"), {460, 260}, [](GalleryContext &) -> QWidget * {
                           return new VornMessageBox(CheckoutDialog::questionSpec(PosCheckoutFlow::cashCreditQuestion(
                                                         20, 33.04, QStringLiteral("吴艳"))),
                                                     nullptr);
                       }};
    rows << GalleryRow{QStringLiteral("receipt_dialog"), {480, 640}, [](GalleryContext &c) -> QWidget * {
                           auto *api = new VornApiClient(c.silentBaseUrl);
                           auto *d = new PrintReceiptDialog(api, 7);
                           api->setParent(d);
                           VornPrinter front{QStringLiteral("前台小票机"), VornPrintChannel::network,
                                             VornPaperSize::thermal58, true, true};
                           VornPrinter cloud{QStringLiteral("易联云云打印"), VornPrintChannel::cloud,
                                             VornPaperSize::thermal58, false, true};
                           VornPrinter office{QStringLiteral("办公室激光打印机"), VornPrintChannel::browser,
                                              VornPaperSize::a4, false, true};
                           VornPrintResult result;
                           result.ok = true;
                           result.message = QStringLiteral("已推送");
                           result.results = {{QStringLiteral("已打印"), QStringLiteral("前台小票机"), true},
                                             {QStringLiteral("设备离线"), QStringLiteral("易联云云打印"), false}};
                           d->setPaper(VornPaperSize::thermal58);
                           d->showState({front, cloud, office}, std::nullopt, result);
                           return d;
                       }};
    rows << GalleryRow{QStringLiteral("receipt_dialog_no_printers"), {480, 460}, [](GalleryContext &c) -> QWidget * {
                           auto *api = new VornApiClient(c.silentBaseUrl);
                           auto *d = new PrintReceiptDialog(api, 7);
                           api->setParent(d);
                           d->showState({}, std::nullopt, std::nullopt);
                           return d;
                       }};
    return rows;
}
