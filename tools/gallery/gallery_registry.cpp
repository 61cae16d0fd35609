/*
 * Supplies the rows of a picture gallery of the till's screens: a name, a size, a function that
 * builds the widget and, for many rows, a step that brings it into the wanted state before the
 * picture. galleryRows() puts the list together and nothing is built until a row's function is
 * called. Builders feed the screens fixed records, clocks that stand still and scripted servers,
 * so that a run looks like the last one. Rows share the context's scope, cart, preferences and
 * print settings as well as some static servers, so a row that changes them has to reset them, or
 * stand where the change does no harm.
 */
#include "gallery_registry.h"

#include "core/api/vorn_api_client.h"
#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/modules/module_records.h"
#include "core/session/vorn_server_reachability.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "platform/credential_store.h"
#include "platform/image_loader.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "pos/screens/checkout/checkout_dialog.h"
#include "pos/screens/checkout/pending_payments_dialog.h"
#include "pos/screens/customers/pos_customer_picker_dialog.h"
#include "pos/screens/display/customer_display_screen.h"
#include "pos/screens/display/customer_display_settings_dialog.h"
#include "pos/screens/display/pos_home_display.h"
#include "pos/screens/holds/hold_dialog.h"
#include "pos/screens/holds/holds_dialog.h"
#include "pos/screens/modules/customer_list_view.h"
#include "pos/screens/modules/module_detail_dialog.h"
#include "pos/screens/modules/product_form_dialog.h"
#include "pos/screens/modules/product_manage_view.h"
#include "pos/screens/modules/purchase_create_view.h"
#include "pos/screens/modules/purchase_list_view.h"
#include "pos/screens/modules/stock_query_view.h"
#include "pos/screens/printing/pos_print_settings_dialog.h"
#include "pos/screens/printing/print_receipt_dialog.h"
#include "pos/screens/returns/return_dialog.h"
#include "pos/screens/returns/sales_return_page.h"
#include "pos/screens/sale/adjust_dialog.h"
#include "pos/screens/sale/cart_panel.h"
#include "pos/screens/sale/line_adjust_dialog.h"
#include "pos/screens/sale/offline_sync_chip.h"
#include "pos/screens/sale/outage_banner.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/screens/sale/product_panel.h"
#include "pos/screens/sale/variant_picker_dialog.h"
#include "pos/screens/session/login_screen.h"
#include "pos/screens/session/restore_splash.h"
#include "pos/screens/session/server_address_dialog.h"
#include "pos/screens/shifts/shift_dialog.h"
#include "pos/screens/wechat/wechat_scan_pay_dialog.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/display/customer_display_bus.h"
#include "pos/state/display/pos_customer_display_services.h"
#include "pos/state/printing/pos_print_config.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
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
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QCoroTask>
#include <QDir>
#include <QUrlQuery>

#include "scripted_server.h"

namespace {

// Holds a screen together with the session it reads; the screen goes first, as in the till, so the
// login it leaves running never answers into a screen whose window is being torn down.
class _ScreenFirstHolder final : public QWidget {
public:
    // Runs before QWidget's destructor deletes the remaining children, among them the session or
    // cart parented to the holder. Deleting the screen here takes it out of the child list as
    // well, so it is not deleted twice.
    ~_ScreenFirstHolder() override { delete screen; }
    // Has to be set by whoever fills the holder; left null, the destructor deletes nothing and the
    // children go in their usual order. A QPointer also turns null if the screen is deleted
    // elsewhere first.
    QPointer<QWidget> screen;
};

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(VornText::titleSmall().font);
    return l;
}

// A cart with the kinds of lines a cashier meets: plain, variant, combo, serials missing, over stock,
// a bulk quantity, a member with a discount rate.
void fillDemoCart(PosCart *cart)
{
    // The plain line: 6 bottles out of 48, so nothing on it calls for a warning. At 3.8 each it
    // comes to 22.8.
    CartLine water;
    water.productId = 1;
    water.name = QStringLiteral("农夫山泉 矿泉水 550ml");
    water.sku = QStringLiteral("P00001");
    water.unitName = QStringLiteral("瓶");
    water.price = 3.8;
    water.quantity = 6;
    water.stock = 48;
    cart->add(water);
    // A variant line carries both the product id and the variant id. Two pieces against a stock of
    // 1 make it the over-stock line.
    CartLine shirt;
    shirt.productId = 193;
    shirt.variantId = 19301;
    shirt.name = QStringLiteral("优衣库 纯棉T恤");
    shirt.variantLabel = QStringLiteral("黑色 / M");
    shirt.sku = QStringLiteral("P00193-01");
    shirt.price = 29.9;
    shirt.stock = 1;
    shirt.quantity = 2;
    cart->add(shirt);
    // A combo has no product id here; comboId is what sets it apart from a product line. The
    // quantity is left at the default of CartLine.
    CartLine combo;
    combo.comboId = 1;
    combo.comboName = QStringLiteral("早餐套餐");
    combo.name = QStringLiteral("早餐套餐");
    combo.unitName = QStringLiteral("份");
    combo.price = 12.5;
    cart->add(combo);
    // Two phones that need serial numbers, with one serial given, so one is still missing.
    CartLine phone;
    phone.productId = 150;
    phone.name = QStringLiteral("小米 Redmi 13C 手机");
    phone.sku = QStringLiteral("P00150");
    phone.unitName = QStringLiteral("台");
    phone.price = 699;
    phone.snRequired = true;
    phone.quantity = 2;
    phone.serials = {QStringLiteral("SN8800123")};
    cart->add(phone);
    // Sold by weight: the quantity is a fraction, and 2.5 at 3.2 makes 8. It has no sku, which the
    // line has to do without.
    CartLine rice;
    rice.productId = 60;
    rice.name = QStringLiteral("散装东北大米");
    rice.unitName = QStringLiteral("斤");
    rice.price = 3.2;
    rice.quantity = 2.5;
    cart->add(rice);
    cart->applyCustomer(2, QStringLiteral("罗芳艳"), 700, 2);
}

// A checkout on a shell of its own with a filled cart; the shell goes with the dialog.
CheckoutDialog *checkout(GalleryContext &c, bool customer, std::function<void(PosCheckoutFlow *)> setUp)
{
    // One temporary folder serves all checkouts of the run and is removed at exit. The counter
    // gives each call files of its own, checkout1.ini with queue1.db, then checkout2.ini with
    // queue2.db, so preferences or queued sales of one picture cannot show up in the next.
    static QTemporaryDir folder;
    static int n = 0;
    ++n;
    // A scope separate from the shared one in the context, with credentials kept in memory. Its
    // client points at the silent address, the one the loading rows use too, so a checkout picture
    // does not depend on an answer from a server.
    auto *scope =
        new AppScope(std::make_unique<Preferences>(folder.filePath(QStringLiteral("checkout%1.ini").arg(n))),
                     std::make_unique<MemoryCredentialStore>(), std::make_unique<VornApiClient>(c.silentBaseUrl));
    // Set before the dialog is built, so that the parts it takes from the scope already work with
    // this queue file.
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
    // The goods come to 2 x 6 + 3.5 x 4 + 9.9 x 2 = 45.8 before any reduction. The checkout rows
    // lean on that: 50 in cash leaves change, 20 falls short, and 20 plus 10 in a mixed payment
    // leaves a gap. Changing these lines can turn those pictures into another state.
    add(1, QStringLiteral("农夫山泉 矿泉水 550ml"), 2, 6);
    add(2, QStringLiteral("可口可乐 可乐 330ml"), 3.5, 4);
    add(7, QStringLiteral("奥利奥 夹心饼干"), 9.9, 2);
    // A plain product's line is addressed by its product id as text, here the biscuits added just
    // above. The line has to be in the cart first.
    cart->setLineDiscount(QStringLiteral("7"), 1.8);
    if (customer)
        cart->applyCustomer(3, QStringLiteral("吴艳"), 880, 2);
    cart->setRoundOff(0.36);
    auto *dialog = new CheckoutDialog(PosHome::checkoutParts(scope), {});
    // The dialog is built on parts of the scope, so the scope must live longer. As a child it is
    // deleted by the base class destructor, after the dialog's own destructor has run.
    scope->setParent(dialog);
    // The caller's step works on the flow of the finished dialog, in the same way as input typed
    // into it.
    setUp(dialog->flow());
    return dialog;
}

// Gives a parentless sheet with the page role, which the caller owns. WA_StyledBackground asks the
// style to paint the background; without it a bare QWidget may leave the area unpainted in the
// picture.
QWidget *canvas(const QString &objectName)
{
    auto *w = new QWidget;
    w->setObjectName(objectName);
    w->setProperty("vornRole", QStringLiteral("page"));
    w->setAttribute(Qt::WA_StyledBackground);
    return w;
}

// Lays one sample of each basic component on a grid of four columns. The variable row is moved on
// by the last item of each grid row: items that share a row use row, the closing one uses row++.
// When adding a sample, keep the increment on the last item, or widgets will land on top of each
// other or leave a gap.
QWidget *componentSheet()
{
    // Used below without a check for null, so the theme has to be installed before this row is
    // built.
    const VornTheme *theme = VornTheme::installed();
    QWidget *sheet = canvas(QStringLiteral("componentSheet"));
    auto *grid = new QGridLayout(sheet);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(12);
    int row = 0;

    grid->addWidget(heading(QStringLiteral("金额"), sheet), row++, 0, 1, 4);
    // The amounts are chosen for their edges: a large one with three decimals, one in the danger
    // colour, a zero and a negative. Passing nullopt leaves the colour to the component.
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
    // The variant is set as a dynamic property before the button is first shown. A style sheet
    // that selects on it then applies without a repolish, which a later change would need. An
    // empty variant gives the ordinary button.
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
    // The settling step of the "components" row finds the button by this name to give it the
    // keyboard focus, so the two strings have to change together.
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
    // The field wraps the input with its label and error text. The error is set by hand, so no
    // validation has to run for the picture.
    auto *errorField = new VornField(QStringLiteral("账号"), errorInput, sheet);
    errorField->setError(QStringLiteral("请输入账号"));
    auto *disabled = new QLineEdit(QStringLiteral("不可编辑"), sheet);
    disabled->setEnabled(false);
    // The field with label and error in the same grid row is taller than a bare input. Aligning
    // the inputs to the top keeps them from floating in the middle of their cells.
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
    // The left alignment keeps the chip at its natural width; without it the label would fill the
    // whole column.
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
    // After the last increment row is 14, one past the rows in use. Giving that empty row the
    // stretch lets it take all spare height, so the samples above stay close together instead of
    // spreading over the sheet.
    grid->setRowStretch(row, 1);
    return sheet;
}

// Shows the same empty state in boxes of growing height, to see how it copes with little room.
// Five frames of 230, four gaps of 16 and two margins of 16 take 1246 pixels of the row's 1280;
// the tallest frame with its margins takes 552 of 560. A further height or a wider frame needs a
// larger picture.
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
        // The action is an empty function: it is there so that the button is drawn, and a click
        // would do nothing.
        v->addWidget(new VornEmptyState(
            QStringLiteral("暂无商品"), QStringLiteral("换个关键词试试，或新建一个商品。"), QStringLiteral("inbox"),
            QStringLiteral("新建商品"), [] {}, false, frame));
        // Without the top alignment the frames of fixed height would be centred in the row and
        // their upper edges would not line up.
        row->addWidget(frame, 0, Qt::AlignTop);
    }
    return sheet;
}

// One page used for two rows, 1280 and 420 pixels wide, so that the title, the two actions and the
// breadcrumb can be compared with and without room. The skeleton stands in for content and needs
// no data.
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

// Takes a plain function pointer, so only lambdas without captures can be passed. The host is
// given the size of the toast rows, 640 by 120, before the toast is raised; a toast that places
// itself by its host's size then starts from the final one.
QWidget *toastHost(void (*show)(QWidget *))
{
    QWidget *host = canvas(QStringLiteral("toastHost"));
    host->resize(640, 120);
    show(host);
    return host;
}

// Finds a widget anywhere below w by type and object name. The result is null when either does not
// match, and the callers use it at once, so renaming an object in a screen means changing the name
// here too.
template <typename T>
T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

// Describes the question only; the row builds the box from it. The danger flag goes with the
// second button, since voiding an order cannot be undone.
VornMessageBox::Spec confirmSpec()
{
    VornMessageBox::Spec spec;
    spec.title = QStringLiteral("作废订单");
    spec.text = QStringLiteral("作废后这笔订单不能恢复，库存会退回。确定作废吗？");
    spec.buttons = {QStringLiteral("取消"), QStringLiteral("作废")};
    spec.danger = true;
    return spec;
}

// Fills the four fields that every line needs and leaves the others at their defaults. Callers set
// variant, combo, serials or stock on the result before adding it to a cart.
CartLine cartLine(qint64 productId, const QString &name, double price, double quantity)
{
    CartLine l;
    l.productId = productId;
    l.name = name;
    l.price = price;
    l.quantity = quantity;
    return l;
}

// A sale with every kind of line and every adjustment: a variant, a combo, a line short of serials,
// one over stock; a member with points, a coupon, an order discount and a round-off.
void fillCart(PosCart *cart)
{
    // The goods add up to 6 + 118 + 15 + 398 + 384 = 921 before the discounts, coupon and points
    // below.
    CartLine water = cartLine(1, QStringLiteral("农夫山泉 饮用天然水 550ml"), 2, 3);
    water.sku = QStringLiteral("NF-550");
    cart->add(water);
    CartLine shirt = cartLine(42, QStringLiteral("纯棉圆领T恤"), 59, 2);
    shirt.variantId = 7;
    shirt.variantLabel = QStringLiteral("白色 / XL");
    shirt.sku = QStringLiteral("TS-W-XL");
    cart->add(shirt);
    // A variant's line is addressed as product id, "#", variant id, so this is product 42 in
    // variant 7. The call comes after add(), when the line exists.
    cart->setLineDiscount(QStringLiteral("42#7"), 10);
    // Product id 0 together with a combo id marks the combo line, addressed further down as
    // "c5#0".
    CartLine combo = cartLine(0, QStringLiteral("早餐套餐（豆浆 + 油条 + 茶叶蛋）"), 15, 1);
    combo.comboId = 5;
    combo.unitName = QStringLiteral("份");
    cart->add(combo);
    CartLine earbuds = cartLine(7, QStringLiteral("蓝牙降噪耳机"), 199, 2);
    // Two pieces with one serial number leave the line one short, which is the state to be shown.
    earbuds.snRequired = true;
    earbuds.serials = {QStringLiteral("SN20261216001")};
    cart->add(earbuds);
    CartLine wine = cartLine(8, QStringLiteral("进口干红葡萄酒 750ml"), 128, 3);
    // Three bottles against a stock of 1, so the line is two over. The other lines here leave the
    // stock unset.
    wine.stock = 1;
    cart->add(wine);
    // Ticks two of the five lines, the shirt and the combo, so the picture shows chosen and
    // unchosen lines next to each other.
    cart->toggleSelected(QStringLiteral("42#7"));
    cart->toggleSelected(QStringLiteral("c5#0"));
    cart->applyCustomer(88, QStringLiteral("王女士"), 320, 5);
    cart->applyCoupon(QStringLiteral("VIP5"), 9, 5);
    cart->setUsePoints(true);
    cart->setOrderDiscount(2);
    // Comes after all other adjustments, so that it works on a cart with discounts, coupon and
    // points already in place. Moved further up, the round-off could belong to another total.
    cart->autoRoundOff();
}

// A cart panel with its own cart; the panel goes first, as in the till.
QWidget *cartPanel(bool filled)
{
    auto *holder = new _ScreenFirstHolder;
    holder->setObjectName(QStringLiteral("cartPanelHost"));
    // The cart is a child of the holder, so it is deleted with the remaining children, after the
    // holder's destructor has removed the panel that reads it.
    auto *cart = new PosCart(holder);
    if (filled)
        fillCart(cart);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel expects four callbacks; empty ones keep its buttons present while a press leads
    // nowhere.
    const auto none = [] {};
    // Storing the panel in the holder is what gives the order of deletion; the layout alone would
    // not. The "cart_panel_scanned" row also gets its panel back from this field.
    holder->screen = new CartPanel(cart, {none, none, none, none}, holder);
    layout->addWidget(holder->screen);
    return holder;
}

// A dialog over a cart that lives as long as the dialog.
template <typename Make>
QWidget *overCart(bool filled, Make make)
{
    // The cart has no parent, since the dialog that will outlive this function does not exist yet.
    // The function passed in may still add lines or a customer before it builds the dialog.
    auto *cart = new PosCart;
    if (filled)
        fillCart(cart);
    QWidget *dialog = make(cart);
    // destroyed is emitted from the base class destructor, after the dialog's own destructor has
    // finished, so the dialog may use the cart to its end. The lambda keeps the pointer, and
    // nothing else deletes the cart.
    QObject::connect(dialog, &QObject::destroyed, qApp, [cart] { delete cart; });
    return dialog;
}

// A back office with a fixed catalogue for the product panel's pictures: cards with thumbnails or
// letters, low and no stock, combos. One for the whole run.
// Set while a row shows the panel answering from its local copy.
bool catalogueServerDown = false;

// The server is built on the first call and then shared by all rows that show the product panel.
// It belongs to the application object, so it outlives every panel. Pictures are registered as
// fixed routes, while lists come from a handler that looks at the request, because their answer
// depends on the search text and on catalogueServerDown.
ScriptedServer *catalogueServer()
{
    static ScriptedServer *server = [] {
        auto *s = new ScriptedServer(qApp);
        // Draws a picture as SVG text: a rounded tile of 96 by 96 in the fill colour with one
        // shape on it. Needing no image files keeps the catalogue inside the code.
        const auto thumb = [](const char *fill, const char *shape) {
            ScriptedReply r;
            r.body =
                QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96" viewBox="0 0 96 96">)") +
                "<rect width=\"96\" height=\"96\" rx=\"14\" fill=\"" + fill + "\"/>" + shape + "</svg>";
            r.headers = {{"Content-Type", "image/svg+xml"}};
            return r;
        };
        s->on("GET", "/thumbs/1.svg",
              thumb("#E3F2FD", R"(<rect x="34" y="14" width="28" height="68" rx="8" fill="#1E88E5"/>)"));
        s->on("GET", "/thumbs/2.svg", thumb("#FFF3E0", R"(<circle cx="48" cy="50" r="26" fill="#FB8C00"/>)"));
        s->on("GET", "/thumbs/3.svg", thumb("#E8F5E9", R"(<path d="M20 70 L48 22 L76 70 Z" fill="#43A047"/>)"));
        s->on("GET", "/thumbs/4.svg",
              thumb("#FCE4EC", R"(<rect x="22" y="30" width="52" height="40" rx="6" fill="#D81B60"/>)"));
        // Product 7 points at this address, so its picture fails to load while the rest of the
        // list is fine.
        s->on("GET", "/thumbs/broken.svg", ScriptedReply::json(404, "{}"));
        // The rows cover the forms a product can arrive in. Price and stock of product 4 are text,
        // product 5 gives its stock as two parts (2.3 and 0.2, so 2.5 together), product 8 has
        // just a wholesale price and a stock of nearly zero, and product 10 has an empty name. The
        // picture addresses carry the /api prefix that the registered routes leave out.
        const QByteArray products = R"({"data":[
 {"id":1,"name":"农夫山泉 饮用天然水 550ml","barcode":"6921168509256","unit":"瓶","retail_price":2,"instock":120,"image_url":"/api/thumbs/1.svg"},
 {"id":2,"name":"可口可乐 330ml 罐装","barcode":"6928804011142","unit":"罐","retail_price":3.5,"instock":4,"image_url":"/api/thumbs/2.svg"},
 {"id":3,"name":"乐事薯片 原味 70g","barcode":"6924743915763","unit":"袋","retail_price":7.9,"instock":0,"image_url":"/api/thumbs/3.svg"},
 {"id":4,"name":"得力 0.5mm 黑色中性笔 12 支装 办公学习用","barcode":"6921734977212","unit":"盒","retail_price":"18.00","instock":"36","image_url":"/api/thumbs/4.svg"},
 {"id":5,"name":"散装大米","unit":"kg","retail_price":5.6,"stock":[{"quantity":2.3},{"quantity":0.2}]},
 {"id":6,"name":"纯棉T恤","retail_price":59,"instock":18,"variants":[{"id":61,"color":"白","size":"M"}]},
 {"id":7,"name":"蓝牙耳机","barcode":"6970000000017","retail_price":199,"instock":3,"sn_required":true,"image_url":"/api/thumbs/broken.svg"},
 {"id":8,"name":"鸡蛋","unit":"盒","wholesale_price":12,"stock":[{"quantity":0.00004}]},
 {"id":9,"name":"Ænergy drink","retail_price":6,"instock":9},
 {"id":10,"name":"","retail_price":1,"instock":50}]})";
        // The product text is captured by value because it is a local of the initialising lambda,
        // while the handler lives as long as the server. Returning nullopt means that the handler
        // has no answer of its own for the request.
        s->setHandler([products](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
            if (r.method != "GET")
                return std::nullopt;
            // Read anew for each request, so setting the flag takes down a server that panels are
            // already using. It stands before the routes, and so every GET that gets here fails
            // with 503.
            if (catalogueServerDown)
                return ScriptedReply::json(503, R"({"message":"维护中"})");
            if (r.route == "/pos/customers")
                return ScriptedReply::json(200, R"({"data":[]})");
            if (r.route == "/products") {
                // The full list for an empty search, nothing for any other.
                const QUrlQuery q(QString::fromUtf8(r.query));
                // queryItemValue() is empty both for a missing parameter and for an empty one, so
                // either gets the whole list. Any real search text gets no rows, which the
                // "product_panel_empty" row relies on.
                return ScriptedReply::json(200, q.queryItemValue(QStringLiteral("search")).isEmpty()
                                                    ? products
                                                    : QByteArray(R"({"data":[]})"));
            }
            if (r.route == "/categories")
                return ScriptedReply::json(
                    200,
                    R"({"data":[{"id":1,"name":"饮料"},{"id":2,"name":"零食"},{"id":3,"name":"文具"},{"id":4,"name":"生鲜"}]})");
            // Combos arrive one level deeper, under data.items. The three differ in what they
            // save: the first costs 8 instead of 10.5, the second has a total equal to its price,
            // and the third has none left to sell.
            if (r.route == "/product-combos")
                return ScriptedReply::json(200, R"({"data":{"items":[
 {"id":1,"name":"早餐组合：豆浆 + 包子两个","combo_price":8,"original_price":10.5,"sellable":24},
 {"id":2,"name":"午餐套餐","combo_price":22,"total_price":22},
 {"id":3,"name":"下午茶双人份","combo_price":36,"original_price":45,"sellable":0}]}})");
            return std::nullopt;
        });
        return s;
    }();
    return server;
}

// Holds a product panel with the till scope it reads; the panel goes first.
class _PanelHolder final : public QWidget {
public:
    // With a queue path the scope keeps its catalogue copy beside it.
    explicit _PanelHolder(const QString &baseUrl, const QString &queuePath = {})
    {
        // Numbers the preferences files, so that two panels of one run do not share settings such
        // as the list mode. The files lie in the system's temp folder and not in a folder that is
        // removed at exit.
        static int n = 0;
        auto api = std::make_unique<VornApiClient>(baseUrl);
        // Retries follow each other after a millisecond, so a panel whose server cannot be reached
        // shows its error soon instead of sitting in the loading state. It has to be set here,
        // before the client is moved into the scope.
        api->setRetryBaseDelay(std::chrono::milliseconds(1));
        scope = std::make_unique<AppScope>(
            std::make_unique<Preferences>(QDir::temp().filePath(QStringLiteral("vorn_gallery_panel_%1.ini").arg(++n))),
            std::make_unique<MemoryCredentialStore>(), std::move(api));
        // All panels share one picture cache, unlike the preferences, which are separate.
        scope->setImageCachePath(QDir::temp().filePath(QStringLiteral("vorn_gallery_images")));
        if (!queuePath.isEmpty())
            scope->setOfflineQueuePath(queuePath);
        setObjectName(QStringLiteral("productPanelHolder"));
        setProperty("vornRole", QStringLiteral("page"));
        setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The panel works on parts of the scope, so the scope has to be complete, with its cache
        // and queue paths, before this line.
        panel = new ProductPanel(PosHome::productPanelParts(scope.get()), {}, this);
        layout->addWidget(panel);
    }
    // The explicit order is needed. Left to the language, the scope member would be destroyed
    // right after this body, while the panel, a child widget, would be deleted later by QWidget's
    // destructor and would read a scope that is gone.
    ~_PanelHolder() override
    {
        delete panel;
        scope.reset();
    }
    std::unique_ptr<AppScope> scope;
    ProductPanel *panel = nullptr;
};

QWidget *productPanel()
{
    return new _PanelHolder(catalogueServer()->baseUrl());
}

// Waits for the list and for the pictures on screen.
void settlePanel(QWidget *w)
{
    // The cast is unchecked: it holds for widgets built by productPanel(), productPanelOffline()
    // or directly as a _PanelHolder, so only rows with such a widget may use this step.
    auto *holder = static_cast<_PanelHolder *>(w);
    QElapsedTimer t;
    t.start();
    // The loop has to keep processing events, as the answer is delivered through them. After three
    // seconds it gives up and the picture shows whatever is there.
    while (holder->panel->loading() && t.elapsed() < 3000)
        gallerySettleStep();
    // Takes the focus off the search field, so that a blinking cursor does not make two runs
    // differ.
    holder->panel->searchField()->clearFocus();
    // The loading check covers the list; this fixed wait is for the thumbnails, which are fetched
    // once the rows are known.
    gallerySettle(400);
}

// The server stops answering after a copy was made: the panel lists the copy with its note.
QWidget *productPanelOffline()
{
    // The queue path makes the scope keep a catalogue copy, without which the panel would have
    // nothing to list once the server fails. The copy itself is made in settleOffline().
    return new _PanelHolder(catalogueServer()->baseUrl(),
                            QDir::temp().filePath(QStringLiteral("vorn_gallery_offline-queue.db")));
}

// Plays an outage in order: load the panel normally, copy the catalogue while the server still
// answers, take the server down, and refresh so that the panel has to fall back on the copy.
// Taking the server down before the copy is made would leave nothing to show. Each waitFor() runs
// an event loop until its task is done, so no step overlaps the next.
void settleOffline(QWidget *w)
{
    settlePanel(w);
    auto *holder = static_cast<_PanelHolder *>(w);
    (void)QCoro::waitFor(holder->scope->catalogueCopy()->copyFrom(holder->scope->api()));
    // From here until the flag is cleared, the shared server answers list requests with 503.
    catalogueServerDown = true;
    (void)QCoro::waitFor(holder->panel->refresh());
    // The server is shared with later rows, such as the empty search, so it has to be up again
    // before this step ends.
    catalogueServerDown = false;
    holder->panel->searchField()->clearFocus();
    gallerySettle(400);
}

// Members, a walk-in customer who owes, one with a balance; 李伟 is the cart's customer.
PosCustomerPickerDialog *customerPicker()
{
    // The second argument is the id of the customer already on the cart, and it has to match a row
    // below, here 7, for the picker to mark one.
    auto *dialog = new PosCustomerPickerDialog(std::nullopt, 7);
    CatalogueAnswer<PosCustomer> answer;
    // The customers go through the same conversion as a reply from the server, so text that the
    // parser reads differently shows up here too. The rows include an empty member number, a
    // missing phone, a name too long for its place, and one customer with both a debt of 50 and a
    // balance of 10.
    answer.rows = CatalogueApi::customersOf(vjson::parse(QByteArrayLiteral(R"({"data":[
        {"id":3,"name":"王芳","phone":"13812345678","member_no":"M000003","points":880,"level_name":"金卡会员"},
        {"id":7,"name":"李伟","phone":"13987654321","member_no":"M000007","points":120,"level_name":"银卡会员",
         "balance":300},
        {"id":41,"name":"赵建国","phone":"13900000041","member_no":"","debt_amount":86.5},
        {"id":12,"name":"欧阳娜娜（南山科技园店长期合作客户）","phone":"13600001111","member_no":"M000012",
         "points":2600,"level_name":"钻石会员","debt_amount":50,"balance":10},
        {"id":20,"name":"陈静","member_no":""}]})")));
    // Hands the answer to the dialog directly, so the list is there without a request or a wait.
    dialog->showAnswer(answer);
    return dialog;
}

// WeChat Pay on the in-process back office. Its time stands still, so a paid dialog stays open and
// a QR code keeps its full lifetime while the picture is taken.
VornClock &wechatGalleryClock()
{
    // Static because the dialogs are given its address and have to find it alive for as long as
    // they exist.
    static VornManualClock clock;
    return clock;
}

WechatScanPayDialog *wechatDialog(GalleryContext &c, WechatPayMode mode = WechatPayMode::customerScan)
{
    return new WechatScanPayDialog(c.scope->api(), QStringLiteral("GALLERY1"), QStringLiteral("商品消费"), 86.5,
                                   &wechatGalleryClock(), nullptr, mode);
}

// Scans a demo pay code and waits for the back office's answer.
void wechatScan(QWidget *w, const QString &code)
{
    auto *d = static_cast<WechatScanPayDialog *>(w);
    // Setting the text does not press Enter, so the code is also handed to the flow on the next
    // line; the field is filled for the picture.
    d->findChild<QLineEdit *>(QStringLiteral("wechatCodeField"))->setText(code);
    d->flow()->submitAuthCode(code);
    // Waits while the charge is under way, for at most 200 rounds of about 10 ms, or two seconds.
    // It ends on any other phase, so the same loop serves the confirming, refused and paid rows.
    // On a timeout the picture shows the charge still running.
    for (int i = 0; i < 200 && d->flow()->phase() == PosWechatPayFlow::Phase::charging; ++i)
        gallerySettle(10);
    gallerySettle();
}

} // namespace

// Makes one pass over waiting events, for at most 10 ms, and returns sooner when there are none.
// It is meant for loops that test a condition of their own between passes.
void gallerySettleStep()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Keeps events moving for at least ms milliseconds, even when nothing is left to do, since replies
// and animations may still be on their way. Use it where there is no state to wait for; a
// condition with gallerySettleStep() ends as soon as it is met.
void gallerySettle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

namespace {

// The customer display's rows: a served slide, the loader the display draws it with, and a screen
// listing as a two-monitor host gives it.
ScriptedServer *slideServer()
{
    // Paints one slide in memory on the first call and serves it for the rest of the run, so the
    // display downloads it over HTTP like any other slide.
    static ScriptedServer *server = [] {
        auto *s = new ScriptedServer(qApp);
        QImage slide(1600, 900, QImage::Format_RGB32);
        QPainter p(&slide);
        QLinearGradient g(0, 0, 1600, 900);
        g.setColorAt(0, QColor::fromRgb(0x8E24AA));
        g.setColorAt(1, QColor::fromRgb(0xF57C00));
        p.fillRect(slide.rect(), g);
        QFont f(VornText::kFamily);
        f.setPixelSize(140);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor::fromRgb(0xFFFFFF));
        // The text box runs from 560 down to 840 of the 900 pixels: 280 high for letters of 140,
        // in the lower part of the slide.
        p.drawText(slide.rect().adjusted(0, 560, 0, -60), Qt::AlignCenter, QStringLiteral("冬季新品 全场 8 折"));
        // The painter has to let go of the image before it is encoded; otherwise it would stay
        // active on it until the end of the lambda.
        p.end();
        QByteArray png;
        // The buffer writes into the byte array above, which becomes the body of the reply. PNG
        // loses nothing, so the slide reaches the display as painted.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        slide.save(&buffer, "PNG");
        s->on("GET", "/slides/winter.png", ScriptedReply{200, png, {{"Content-Type", "image/png"}}});
        return s;
    }();
    return server;
}

// One loader for all customer display rows. Its folder is new in each run, so the slide is fetched
// from slideServer() and not found in a cache left by an earlier run. The folder is static because
// the loader goes on using it after the initialiser has returned. The slide's longer side of 1600
// stays under the limit of 1920.
ImageLoader *displayLoader()
{
    static ImageLoader *loader = [] {
        static QTemporaryDir dir;
        auto *l = new ImageLoader(dir.path(), qApp);
        l->setMaxSide(1920);
        return l;
    }();
    return loader;
}

// Builds the display and hands it one frame directly, without a till or a bus between them. The
// clock is shared and does not move, so anything the display times by it stays at the first
// moment. It is static because the host is given its address.
QWidget *customerDisplay(const char *frame)
{
    static VornManualClock clock;
    auto *host = new CustomerDisplayHost({}, nullptr, displayLoader(), &clock);
    host->onFrame(vjson::parse(QByteArray(frame)));
    return host;
}

// Replaces the platform's side of the display channel. With twoScreens it answers the listing with
// two monitors; otherwise, and for any other method, it reports that the method is not
// implemented, as a host without support would. The caller owns the result and has to keep it
// until its dialog is gone.
PosCustomerDisplayServices *displayServices(GalleryContext &c, bool twoScreens)
{
    auto channel = std::make_shared<MethodChannel>(QStringLiteral("quorvel/display"));
    // The arguments are taken by value, so the coroutine owns what it reads.
    channel->setHandler([twoScreens](QString method, QVariant) -> QCoro::Task<MethodResult> {
        if (method != QLatin1String("listDisplays") || !twoScreens)
            co_return MethodResult::notImplemented();
        // The second screen gives a position but no size, and it is not marked as primary. Its x
        // of 1440 puts it directly to the right of the first, which is 1440 wide.
        co_return MethodResult::success(QVariantList{
            QVariantMap{{QStringLiteral("id"), QStringLiteral("screen-0")},
                        {QStringLiteral("name"), QStringLiteral("Built-in")},
                        {QStringLiteral("width"), 1440},
                        {QStringLiteral("height"), 900},
                        {QStringLiteral("primary"), true}},
            QVariantMap{{QStringLiteral("id"), QStringLiteral("screen-1")},
                        {QStringLiteral("name"), QStringLiteral("HDMI-1")},
                        {QStringLiteral("x"), 1440}},
        });
    });
    return new PosCustomerDisplayServices(c.preferences, nullptr, channel);
}

} // namespace

// Held orders, shifts and returns.
namespace {

// Makes a held order with one item per name, each with quantity 1. The total is passed in and not
// added up from the items, so a caller can show any amount. An empty note stands for an order held
// without one.
PosHeldOrder galleryHold(const QString &key, double total, QStringList names, const QString &heldAt,
                         const QString &notes)
{
    PosHeldOrder order;
    order.holdKey = key;
    order.totalAmount = total;
    order.heldAt = heldAt;
    order.notes = notes;
    for (const QString &name : names) {
        HeldOrderItem item;
        item.productId = 1;
        item.name = name;
        item.quantity = 1;
        order.items << item;
    }
    return order;
}

// The state picks the picture: 0 lists three orders, 1 is the empty list, and 2 is the empty list
// with an error. Rows go straight into the dialog, so the back office's own held orders play no
// part.
QWidget *holdsList(GalleryContext &c, int state)
{
    // The clock stops at a fixed noon so the ages read the same on every run.
    static VornManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toMSecsSinceEpoch());
    auto *dialog = new HoldsDialog(c.scope->saleSession(), &clock);
    if (state == 0) {
        // Against the clock's noon the three orders are 12 minutes, 2 hours 20 minutes and 20
        // seconds old, one for each scale of age. The times have no zone, and the noon above is
        // local time too, so the differences do not depend on where the gallery runs.
        dialog->showState(false,
                          {galleryHold(QStringLiteral("A"), 86.5,
                                       {QStringLiteral("农夫山泉 矿泉水 550ml"), QStringLiteral("优衣库 纯棉T恤"),
                                        QStringLiteral("小米 充电宝 10000mAh"), QStringLiteral("早餐套餐"),
                                        QStringLiteral("伊利 纯牛奶 250ml")},
                                       QStringLiteral("2026-12-16T11:48:00"), QStringLiteral("3 号桌")),
                           galleryHold(QStringLiteral("B"), 23.8, {QStringLiteral("康师傅 红烧牛肉面")},
                                       QStringLiteral("2026-12-16T09:40:00"), QStringLiteral("张姐去取钱")),
                           galleryHold(QStringLiteral("C"), 5.9, {QStringLiteral("伊利 纯牛奶 250ml")},
                                       QStringLiteral("2026-12-16T11:59:40"), QString())},
                          std::nullopt);
    } else {
        dialog->showState(false, {},
                          state == 2 ? std::optional(QStringLiteral("网络连接失败，请检查网络后重试")) : std::nullopt);
    }
    return dialog;
}

// The "待处理收款" list with a row in every state, at fixed times.
QWidget *pendingPayments(GalleryContext &c)
{
    // The dialog gets the shared sale session, but its rows are set by hand below and not read
    // from stored payments.
    auto *dialog = new PendingPaymentsDialog(c.scope->saleSession());
    const qint64 noon = QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toMSecsSinceEpoch();
    // Turns an age in minutes into times before the fixed noon: 3 minutes are 180,000 ms earlier.
    // Both times are equal, as if the payment had not changed since it was made. The number is
    // plain ASCII, while the note is Chinese and has to be read as UTF-8.
    const auto row = [noon](const char *no, double amount, PosPaymentState state, int minutesAgo, const char *note) {
        PosCollectedPayment p;
        p.outTradeNo = QString::fromLatin1(no);
        p.channel = PosPaymentLedger::kWechat;
        p.amount = amount;
        p.state = state;
        p.createdAt = noon - minutesAgo * 60'000LL;
        p.updatedAt = p.createdAt;
        p.note = QString::fromUtf8(note);
        return p;
    };
    // Seven payments cover six states; unmatched appears twice, with different reasons and ages.
    // The pending, paid and booked ones carry no note.
    dialog->showRows(
        {row("PA3K9F2Q17661234560000000012", 86.5, PosPaymentState::unmatched, 3, "已收款，收银员清空了本单商品"),
         row("PA3K9F2Q17661230000000000007", 23.8, PosPaymentState::unmatched, 95,
             "联网核对：顾客已付款，但本单未出单"),
         row("PA3K9F2Q17661229000000000005", 12, PosPaymentState::pending, 1, ""),
         row("PA3K9F2Q17661228000000000004", 45, PosPaymentState::paid, 2, ""),
         row("PA3K9F2Q17661227000000000003", 30, PosPaymentState::booked, 40, ""),
         row("PA3K9F2Q17661226000000000002", 18.9, PosPaymentState::handled, 180, "已退款给顾客"),
         row("PA3K9F2Q17661225000000000001", 9.9, PosPaymentState::failed, 240, "顾客零钱余额不足")});
    return dialog;
}

// Sets the shift status on the flow by hand instead of asking the server. A closed shift keeps the
// default status apart from the flag; an open one gets its totals.
QWidget *shiftDialog(GalleryContext &c, bool open)
{
    auto *dialog = new ShiftDialog(c.scope->api(), nullptr, nullptr);
    ShiftStatus status;
    status.hasOpenShift = open;
    if (open) {
        ShiftRecord s;
        // The four sums agree with the sales amount below: 1268.5 + 856.2 + 312 + 86.5 = 2523.2.
        // Change them together, or the dialog will show totals that contradict each other.
        s.totalCash = 1268.5;
        s.totalWechat = 856.2;
        s.totalAlipay = 312;
        s.totalDebtCreated = 86.5;
        s.salesCount = 47;
        s.salesAmount = 2523.2;
        s.warehouseName = QStringLiteral("科技园店仓");
        status.shift = s;
    }
    dialog->flow()->showStatus(status);
    // The count is entered after the status is shown and just for an open shift, the one that has
    // cash to count. At 1180.00 it is 88.5 below the shift's cash of 1268.5, so a difference
    // shows.
    if (open)
        child<QLineEdit>(dialog, "shiftCountedCash")->setText(QStringLiteral("1180.00"));
    return dialog;
}

// Derives most of an order from its id, so that the orders differ without being written out. Odd
// ids are paid in cash and even ones by WeChat.
RecentOrder galleryOrder(qint64 id, const QString &no, double total, bool canReturn, bool expired)
{
    RecentOrder o;
    o.id = id;
    o.orderNo = no;
    o.totalAmount = total;
    o.payMethodLabel = id % 2 ? QStringLiteral("现金") : QStringLiteral("微信");
    // arg() replaces both markers with the last digit of the id, so order 3 was made at 13:23.
    o.createdAt = QStringLiteral("2026-12-16T1%1:2%1:00").arg(id % 10);
    o.customerName = id == 2 ? QStringLiteral("林娜勇") : QStringLiteral("散客");
    o.canReturn = canReturn;
    o.returnExpired = expired;
    // The same pattern with 3 added: order 3 gets 16:26, three hours and three minutes after the
    // sale.
    o.refundDeadline = QStringLiteral("2026-12-16 1%1:2%1:00").arg(id % 10 + 3);
    o.discountFactor = 0.9;
    // Item ids are ten times the order id plus the position, so order 2 has items 21 and 22, the
    // ones the "return_dialog" row fills in. The gift at the end has id 0 and price 0. The two
    // paid items make 59.8 + 35.4 = 95.2, the total of order 3; the totals of the other orders are
    // set freely.
    o.items = {
        RecentOrderItem{id * 10 + 1, QStringLiteral("优衣库 纯棉T恤"), 2, 29.9, 59.8, QStringLiteral("白色 / L")},
        RecentOrderItem{id * 10 + 2, QStringLiteral("伊利 纯牛奶 250ml"), 6, 5.9, 35.4, QString()},
        RecentOrderItem{0, QStringLiteral("赠品 购物袋"), 1, 0, 0, QString()}};
    return o;
}

// Two orders that can be returned and one past its deadline. The position matters: at(1) is order
// 2, which the return dialog opens, and the returns page expands the same order by its id.
QList<RecentOrder> galleryOrders()
{
    return {galleryOrder(3, QStringLiteral("XS2026121600031"), 95.2, true, false),
            galleryOrder(2, QStringLiteral("XS2026121600027"), 212.6, true, false),
            galleryOrder(1, QStringLiteral("XS2026121600012"), 48, false, true)};
}

} // namespace

// Adds the rows for held orders, pending payments, shifts and returns to the list passed in. They
// show prepared state and have no settling step, so whatever they need has to be done while the
// widget is built.
static void addDayRows(QList<GalleryRow> &rows)
{
    rows << GalleryRow{QStringLiteral("hold_dialog"), {380, 340}, [](GalleryContext &) {
                           return overCart(true, [](PosCart *cart) -> QWidget * {
                               // Replaces the member set by fillCart(), so the dialog shows this
                               // customer. It happens before the dialog is built over the cart.
                               cart->applyCustomer(5, QStringLiteral("林娜勇"), 120, 10);
                               auto *d = new HoldDialog(cart);
                               d->notesField()->setText(QStringLiteral("3 号桌"));
                               return d;
                           });
                       }};
    rows << GalleryRow{QStringLiteral("holds_list"), {560, 560}, [](GalleryContext &c) { return holdsList(c, 0); }};
    rows << GalleryRow{QStringLiteral("pending_payments"), {620, 660}, [](GalleryContext &c) -> QWidget * {
                           return pendingPayments(c);
                       }};
    rows << GalleryRow{QStringLiteral("pending_payments_error"), {620, 660}, [](GalleryContext &c) -> QWidget * {
                           auto *dialog = new PendingPaymentsDialog(c.scope->saleSession());
                           // The empty list comes first and the failure second, so the picture has
                           // the reason without any rows beside it.
                           dialog->showRows({});
                           dialog->showReadFailure(QStringLiteral("database disk image is malformed"));
                           return dialog;
                       }};
    rows << GalleryRow{
        QStringLiteral("holds_list_empty"), {560, 460}, [](GalleryContext &c) { return holdsList(c, 1); }};
    rows << GalleryRow{
        QStringLiteral("holds_list_error"), {560, 460}, [](GalleryContext &c) { return holdsList(c, 2); }};
    rows << GalleryRow{
        QStringLiteral("shift_dialog_closed"), {480, 560}, [](GalleryContext &c) { return shiftDialog(c, false); }};
    rows << GalleryRow{
        QStringLiteral("shift_dialog_open"), {480, 640}, [](GalleryContext &c) { return shiftDialog(c, true); }};
    rows << GalleryRow{QStringLiteral("returns_page"), {1000, 700}, [](GalleryContext &c) -> QWidget * {
                           auto *page = new SalesReturnPage(c.scope->api());
                           page->showState(false, galleryOrders(), std::nullopt);
                           // Opens order 2 by its id. The orders have to be shown first, or there
                           // would be nothing to open.
                           page->toggleExpanded(2);
                           return page;
                       }};
    rows << GalleryRow{QStringLiteral("returns_page_empty"), {1000, 500}, [](GalleryContext &c) -> QWidget * {
                           auto *page = new SalesReturnPage(c.scope->api());
                           page->showState(false, {}, std::nullopt);
                           return page;
                       }};
    // A return of a sale left partly on the customer's account: paid back and taken off the debt.
    rows << GalleryRow{QStringLiteral("returns_toast_debt"), {640, 120}, [](GalleryContext &) {
                           return toastHost([](QWidget *w) {
                               // The text is made by the page's own function, so the toast reads
                               // as it does in the till. 10 and 20 are the refund's first and last
                               // amounts; the two members between them are left empty.
                               VornToast::success(w, SalesReturnPage::refundedText(PosRefund{10, {}, {}, 20}));
                           });
                       }};
    rows << GalleryRow{QStringLiteral("return_dialog"), {560, 520}, [](GalleryContext &c) -> QWidget * {
                           auto *d = new ReturnDialog(c.scope->api(), galleryOrders().at(1));
                           // The field numbers are the item ids of order 2. One shirt of 2 is
                           // within the limit, while 7 cartons against the 6 sold are one too
                           // many.
                           d->quantityField(21)->setText(QStringLiteral("1"));
                           d->quantityField(22)->setText(QStringLiteral("7"));
                           // The message is set by hand and has to agree with the quantity above;
                           // the dialog is not asked to check it.
                           d->showError(QStringLiteral("「伊利 纯牛奶 250ml」最多可退 6"));
                           return d;
                       }};
}

// Returns the rows in the order in which the shared state expects them. Functions kept in a local,
// such as home or settleList, are copied into the rows, because the rows are used after this
// function has returned. A row with two functions builds the widget in the first and works on it
// in the second; it may wait there for answers or press buttons.
QList<GalleryRow> galleryRows()
{
    QList<GalleryRow> rows;
    rows << GalleryRow{QStringLiteral("components"),
                       {1280, 800},
                       [](GalleryContext &) { return componentSheet(); },
                       [](QWidget *w, GalleryContext &) {
                           // The window has to be active for the focus to show, and the tab reason
                           // tells the style that the keyboard moved it, so that the focus ring is
                           // drawn.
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
                           // The list opens as a window of its own, so it gets time to appear
                           // before it is touched. The step after that moves the mark in the
                           // list's view and not in the box, so the box still shows its first
                           // entry while the second is lit.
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
    // The same page as in the next row, here with room for the title and the actions side by side.
    rows << GalleryRow{QStringLiteral("page_wide"), {1280, 600}, [](GalleryContext &) { return page(); }};
    rows << GalleryRow{QStringLiteral("page_narrow"), {420, 600}, [](GalleryContext &) { return page(); }};

    rows << GalleryRow{
        QStringLiteral("restore_splash"), {1280, 800}, [](GalleryContext &) -> QWidget * { return new RestoreSplash; }};
    // The login rows other than the loading one share the context's session, so none of them may
    // complete a login. Activating the window lets the focused field look focused.
    rows << GalleryRow{QStringLiteral("login"),
                       {1280, 800},
                       [](GalleryContext &c) -> QWidget * { return new LoginScreen(c.session); },
                       [](QWidget *w, GalleryContext &) { w->activateWindow(); }};
    rows << GalleryRow{QStringLiteral("login_narrow"), {420, 720}, [](GalleryContext &c) -> QWidget * {
                           return new LoginScreen(c.session);
                       }};
    // A window shorter than the form: the form scrolls.
    rows << GalleryRow{QStringLiteral("login_short"), {1024, 400}, [](GalleryContext &c) -> QWidget * {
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
                           // Nothing is submitted here. The fields are filled so that the form has
                           // no errors of its own, and the toast is raised directly with the
                           // server's text.
                           child<QLineEdit>(w, "accountField")->setText(QStringLiteral("cashier"));
                           child<QLineEdit>(w, "passwordField")->setText(QStringLiteral("wrong-password"));
                           VornToast::error(w, QStringLiteral("账号或密码错误"));
                       }};
    rows << GalleryRow{QStringLiteral("login_loading"),
                       {1280, 800},
                       [](GalleryContext &c) -> QWidget * {
                           // A session of its own, so that the login it leaves running stays here.
                           auto *holder = new _ScreenFirstHolder;
                           // The client goes into the session's constructor, so it has to exist
                           // first, and becomes the session's child only afterwards. On closing,
                           // the holder deletes the screen, then the session, and the client goes
                           // with the session.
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
                           // Starts a real login against the silent address. Because no answer
                           // comes, the form stays in its waiting state for as long as the picture
                           // needs.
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
                           // Indexes count from 0, so this picks the selector's third entry. The
                           // form changes with the channel, and the wait below lets it settle at
                           // its new height.
                           child<QComboBox>(w, "channelSelector")->setCurrentIndex(2);
                           gallerySettle(300);
                       }};
    rows << GalleryRow{QStringLiteral("print_settings_toast"),
                       {520, 760},
                       [](GalleryContext &c) -> QWidget * { return new PosPrintSettingsDialog(c.printConfig); },
                       [](QWidget *w, GalleryContext &) { child<QPushButton>(w, "saveButton")->click(); }};
    rows << GalleryRow{
        QStringLiteral("customer_picker"), {488, 560}, [](GalleryContext &) -> QWidget * { return customerPicker(); }};
    // Starts from the filled picker and gives it a second answer that has an error and no rows, as
    // when a later search fails. The text comes from userMessage(), so it is worded as for a real
    // network failure.
    rows << GalleryRow{QStringLiteral("customer_picker_error"), {488, 560}, [](GalleryContext &) -> QWidget * {
                           PosCustomerPickerDialog *dialog = customerPicker();
                           ApiException e;
                           e.kind = ApiErrorKind::network;
                           e.message = QStringLiteral("网络连接失败，请检查网络");
                           CatalogueAnswer<PosCustomer> failed;
                           failed.error = e.userMessage();
                           dialog->showAnswer(failed);
                           return dialog;
                       }};
    // The chip reads the context's shared queue, so its number depends on the sales waiting there.
    // The stretch keeps it at its own width on the left.
    rows << GalleryRow{QStringLiteral("offline_chip"), {420, 44}, [](GalleryContext &c) -> QWidget * {
                           QWidget *bar = canvas(QStringLiteral("statusBar"));
                           auto *row = new QHBoxLayout(bar);
                           row->setContentsMargins(16, 8, 16, 8);
                           row->addWidget(new OfflineSyncChip(c.offlineQueue, bar));
                           row->addStretch(1);
                           return bar;
                       }};
    // The same bar 160 high instead of 44, to see that the chip keeps its height in a taller bar.
    rows << GalleryRow{QStringLiteral("offline_chip_tall"), {420, 160}, [](GalleryContext &c) -> QWidget * {
                           QWidget *bar = canvas(QStringLiteral("statusBar"));
                           auto *row = new QHBoxLayout(bar);
                           row->setContentsMargins(16, 8, 16, 8);
                           row->addWidget(new OfflineSyncChip(c.offlineQueue, bar));
                           row->addStretch(1);
                           return bar;
                       }};
    rows << GalleryRow{QStringLiteral("offline_chip_waiting"), {420, 44}, [](GalleryContext &c) -> QWidget * {
                           // The oldest sale has waited twelve minutes by the chip's clock.
                           static VornManualClock clock;
                           // Puts the clock 12 minutes and 30 seconds, or 750,000 ms, after the
                           // oldest waiting sale. The half minute keeps the age away from the edge
                           // of a minute, so it counts as 12 full minutes. With nothing waiting,
                           // the clock moves on from its own time.
                           clock.setNowMs(c.offlineQueue->oldestPendingMs().value_or(clock.nowMs()) + 12 * 60 * 1000 +
                                          30 * 1000);
                           QWidget *bar = canvas(QStringLiteral("statusBar"));
                           auto *row = new QHBoxLayout(bar);
                           row->setContentsMargins(16, 8, 16, 8);
                           row->addWidget(new OfflineSyncChip(c.offlineQueue, bar, &clock));
                           row->addStretch(1);
                           return bar;
                       }};
    // The server has not answered for twelve minutes by the banner's clock; three sales wait.
    rows << GalleryRow{QStringLiteral("outage_banner"), {560, 52}, [](GalleryContext &c) -> QWidget * {
                           static VornManualClock clock;
                           QWidget *bar = canvas(QStringLiteral("appBar"));
                           // A client of its own at an address where nothing listens, so the
                           // shared client's state is left alone. Client and watch belong to the
                           // bar and go with it.
                           auto *api = new VornApiClient(QStringLiteral("http://127.0.0.1:1/api"), bar);
                           auto *watch = new VornServerReachability(api, &clock, bar);
                           // The failure is noted first and the clock moved afterwards; that
                           // difference is the length of the outage. The other way round it would
                           // have lasted no time at all.
                           watch->note(false);
                           clock.advance(std::chrono::minutes(12));
                           auto *row = new QHBoxLayout(bar);
                           row->setContentsMargins(16, 8, 16, 8);
                           row->addWidget(new OutageBanner(watch, c.offlineQueue, bar));
                           row->addStretch(1);
                           return bar;
                       }};
    // What the next start asks after a crash left a sale open.
    rows << GalleryRow{QStringLiteral("restore_cart_question"), {460, 230}, [](GalleryContext &) -> QWidget * {
                           // The text comes from the home screen's own function, given a count of
                           // 3 and an amount of 319.3, so no sale has to be left open for it.
                           return new VornMessageBox(PosHome::leftoverQuestion(3, 319.3), nullptr);
                       }};
    rows << GalleryRow{QStringLiteral("offline_detail"), {520, 380}, [](GalleryContext &c) -> QWidget * {
                           return new OfflineSyncDetailDialog(c.offlineQueue);
                       }};
    // A queue file that cannot be opened (its folder is a device): the reason, with "重试".
    rows << GalleryRow{QStringLiteral("offline_detail_error"), {520, 480}, [](GalleryContext &) -> QWidget * {
                           // Static, so building the row again uses the same queue. The path lies
                           // below a file that is no folder, so opening it fails on each run and
                           // also when "重试" is pressed.
                           static auto *unreadable =
                               new PosOfflineQueue(nullptr, QStringLiteral("/dev/null/queue.db"), qApp);
                           return new OfflineSyncDetailDialog(unreadable);
                       }};
    // The selling screen against the demo back office: empty, with lines, narrow, and the cart sheet.
    const auto home = [](GalleryContext &c, bool withLines) -> QWidget * {
        // The home rows share the context's cart, so it is cleared before use; lines from an
        // earlier row would otherwise show up in the empty picture or be added to in the filled
        // one.
        PosCart *cart = c.scope->cart();
        cart->clear();
        if (withLines)
            fillDemoCart(cart);
        return new PosHome(c.scope);
    };
    // A fixed wait for the product list and its pictures from the demo back office, since the home
    // screen is not asked whether it has finished.
    const auto settleHome = [](QWidget *, GalleryContext &) { gallerySettle(900); };
    rows << GalleryRow{QStringLiteral("home_wide_empty"),
                       {1280, 800},
                       [home](GalleryContext &c) { return home(c, false); },
                       settleHome};
    rows << GalleryRow{QStringLiteral("home_wide_lines"),
                       {1280, 800},
                       [home](GalleryContext &c) { return home(c, true); },
                       settleHome};
    rows << GalleryRow{QStringLiteral("home_narrow_empty"),
                       {900, 720},
                       [home](GalleryContext &c) { return home(c, false); },
                       settleHome};
    rows << GalleryRow{QStringLiteral("home_narrow_lines"),
                       {900, 720},
                       [home](GalleryContext &c) { return home(c, true); },
                       settleHome};
    // Lets the screen load first, then opens the cart as a sheet by its button and waits for it to
    // finish moving. It uses the narrow size, like the two rows before it.
    rows << GalleryRow{QStringLiteral("home_cart_sheet"),
                       {900, 720},
                       [home](GalleryContext &c) { return home(c, true); },
                       [](QWidget *w, GalleryContext &) {
                           gallerySettle(600);
                           child<QPushButton>(w, "cartSheetButton")->click();
                           gallerySettle(300);
                       }};
    rows << GalleryRow{
        QStringLiteral("cart_panel_empty"), {380, 720}, [](GalleryContext &) { return cartPanel(false); }};
    rows << GalleryRow{QStringLiteral("cart_panel"), {380, 1040}, [](GalleryContext &) { return cartPanel(true); }};
    // None of the names in fillCart() contains the word for coffee, so the filter hides all lines
    // while the cart stays full.
    rows << GalleryRow{
        QStringLiteral("cart_panel_filtered"),
        {380, 720},
        [](GalleryContext &) { return cartPanel(true); },
        [](QWidget *w, GalleryContext &) { child<QLineEdit>(w, "cartSearchField")->setText(QStringLiteral("咖啡")); }};
    // A scan just added a line below the fold: the list follows it and lights it for a moment.
    rows << GalleryRow{QStringLiteral("cart_panel_scanned"),
                       {380, 820},
                       [](GalleryContext &) { return cartPanel(true); },
                       [](QWidget *w, GalleryContext &) {
                           // The widget is the holder, and its screen field gives the panel. Both
                           // casts rely on the row having been built by cartPanel().
                           auto *panel = static_cast<CartPanel *>(static_cast<_ScreenFirstHolder *>(w)->screen.data());
                           // Product 211 is not in the cart yet, so this makes a new line and does
                           // not raise the quantity of an old one.
                           panel->cart()->add(cartLine(211, QStringLiteral("农夫山泉 东方树叶 500ml"), 5, 1));
                           // Kept short on purpose: the light on the new line fades, and a longer
                           // wait could miss it.
                           gallerySettle(100);
                       }};
    rows << GalleryRow{QStringLiteral("adjust_dialog"), {400, 760}, [](GalleryContext &) {
                           return overCart(true, [](PosCart *cart) -> QWidget * {
                               auto *dialog = new AdjustDialog(cart, nullptr);
                               // Types the order discount that fillCart() has already set to 2, so
                               // the field and the cart agree.
                               child<QLineEdit>(dialog, "orderDiscountField")->setText(QStringLiteral("2.00"));
                               return dialog;
                           });
                       }};
    // Starts from an empty cart with a single line, so no member or coupon is in the way. The
    // price of 123.45 does not divide evenly, which shows how a rate is rounded. The two clicks
    // open the coupon part and choose a rate.
    rows << GalleryRow{QStringLiteral("adjust_dialog_plain"), {400, 640}, [](GalleryContext &) {
                           return overCart(false, [](PosCart *cart) -> QWidget * {
                               cart->add(cartLine(1, QStringLiteral("散装大米"), 123.45, 1));
                               auto *dialog = new AdjustDialog(cart, nullptr);
                               child<QPushButton>(dialog, "couponButton")->click();
                               child<QPushButton>(dialog, "rateChip88")->click();
                               return dialog;
                           });
                       }};
    rows << GalleryRow{QStringLiteral("line_adjust_dialog"), {360, 480}, [](GalleryContext &) {
                           return overCart(true, [](PosCart *cart) -> QWidget * {
                               // The second line is the shirt: a variant with a discount of 10, so
                               // the dialog has something in each part. It needs a filled cart, as
                               // at(1) requires two lines.
                               return new LineAdjustDialog(cart, cart->lines().at(1));
                           });
                       }};
    rows << GalleryRow{QStringLiteral("product_panel"),
                       {1000, 720},
                       [](GalleryContext &) { return productPanel(); },
                       [](QWidget *w, GalleryContext &) { settlePanel(w); }};
    rows << GalleryRow{QStringLiteral("product_panel_narrow"),
                       {520, 720},
                       [](GalleryContext &) { return productPanel(); },
                       [](QWidget *w, GalleryContext &) { settlePanel(w); }};
    rows << GalleryRow{QStringLiteral("product_panel_table"),
                       {1000, 720},
                       [](GalleryContext &) { return productPanel(); },
                       [](QWidget *w, GalleryContext &) {
                           settlePanel(w);
                           // Switched after the list has loaded, so the table has rows when it is
                           // drawn.
                           static_cast<_PanelHolder *>(w)->panel->setTableMode(true);
                           gallerySettle(100);
                       }};
    // Down from the search: the keyboard is on the first result, Enter adds it.
    rows << GalleryRow{QStringLiteral("product_panel_keyboard"),
                       {1000, 720},
                       [](GalleryContext &) { return productPanel(); },
                       [](QWidget *w, GalleryContext &) {
                           settlePanel(w);
                           ProductPanel *panel = static_cast<_PanelHolder *>(w)->panel;
                           // Keys are sent to the widget with the focus, and there is none while
                           // no window of the application is active. That is why the window is
                           // activated and given time before the search field takes the focus.
                           w->activateWindow();
                           gallerySettle(100);
                           panel->searchField()->setFocus();
                           // Down leaves the search field for the results, and Right moves on from
                           // there. The receiver is looked up for each key because the first one
                           // moves the focus. sendEvent() delivers at once, so the event may live
                           // on the stack.
                           for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Right}) {
                               QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                               QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
                           }
                           gallerySettle(100);
                       }};
    rows << GalleryRow{QStringLiteral("product_panel_combos"),
                       {1000, 720},
                       [](GalleryContext &) { return productPanel(); },
                       [](QWidget *w, GalleryContext &) {
                           settlePanel(w);
                           static_cast<_PanelHolder *>(w)->panel->showCombos();
                           gallerySettle(100);
                       }};
    rows << GalleryRow{QStringLiteral("product_panel_offline"),
                       {1000, 720},
                       [](GalleryContext &) { return productPanelOffline(); },
                       [](QWidget *w, GalleryContext &) { settleOffline(w); }};
    // A search that finds nothing.
    rows << GalleryRow{QStringLiteral("product_panel_empty"),
                       {1000, 720},
                       [](GalleryContext &) { return productPanel(); },
                       [](QWidget *w, GalleryContext &) {
                           settlePanel(w);
                           ProductPanel *panel = static_cast<_PanelHolder *>(w)->panel;
                           // The server finds nothing for any search text. The refresh that
                           // follows is waited for to its end, so the picture does not depend on
                           // how long the panel waits after typing.
                           panel->searchField()->setText(QStringLiteral("不存在的商品"));
                           (void)QCoro::waitFor(panel->refresh());
                           panel->searchField()->clearFocus();
                           gallerySettle(100);
                       }};
    // The list could not be loaded: nothing listens on that port.
    rows << GalleryRow{
        QStringLiteral("product_panel_error"),
        {1000, 720},
        [](GalleryContext &) -> QWidget * { return new _PanelHolder(QStringLiteral("http://127.0.0.1:1/api")); },
        [](QWidget *w, GalleryContext &) { settlePanel(w); }};
    // Waits a fixed 200 ms. settlePanel() would use up its whole three seconds here, because the
    // list does not arrive and loading does not end.
    rows << GalleryRow{QStringLiteral("product_panel_loading"),
                       {1000, 720},
                       [](GalleryContext &c) -> QWidget * { return new _PanelHolder(c.silentBaseUrl); },
                       [](QWidget *, GalleryContext &) { gallerySettle(200); }};
    rows << GalleryRow{QStringLiteral("variant_picker"),
                       {520, 480},
                       [](GalleryContext &) -> QWidget * {
                           // The product is parsed from JSON as the server would send it. Variants
                           // differ in price from 59 to 69, three have a barcode missing, and the
                           // last one is switched off by its status.
                           return new VariantPickerDialog(
                               ProductRow::fromJson(vjson::parse(QByteArray(R"({"name":"纯棉圆领T恤","variants":[
 {"id":61,"color":"白","size":"S","barcode":"6970000000611","variant_code":"TS-W-S","retail_price":59},
 {"id":62,"color":"白","size":"M","barcode":"6970000000628","variant_code":"TS-W-M","retail_price":59},
 {"id":63,"color":"白","size":"L","retail_price":62},
 {"id":64,"color":"黑","size":"M","retail_price":65},{"id":65,"color":"藏青","size":"XL","retail_price":69},
 {"id":66,"color":"红","size":"S","status":false}]})"))));
                       },
                       [](QWidget *w, GalleryContext &) {
                           // White in M is variant 62, which has a price, a barcode and a code to
                           // show.
                           static_cast<VariantPickerDialog *>(w)->pickColor(QStringLiteral("白"));
                           static_cast<VariantPickerDialog *>(w)->pickSize(QStringLiteral("M"));
                           gallerySettle(100);
                       }};
    // Every size shows its stock under the chosen colour; the dialog grows to show price and barcode.
    rows << GalleryRow{QStringLiteral("variant_picker_stock"),
                       {520, 640},
                       [](GalleryContext &) -> QWidget * {
                           return new VariantPickerDialog(
                               ProductRow::fromJson(vjson::parse(QByteArray(R"({"name":"南极人 纯棉袜","variants":[
 {"id":71,"color":"黑色","size":"S","barcode":"6900000001011","variant_code":"WZ-B-S","retail_price":19.9,"stock":12},
 {"id":72,"color":"黑色","size":"M","barcode":"6900000001004","variant_code":"WZ-B-M","retail_price":19.9,"stock":3},
 {"id":73,"color":"黑色","size":"L","barcode":"6900000001028","variant_code":"WZ-B-L","retail_price":21.9,"stock":0},
 {"id":74,"color":"黑色","size":"XL","barcode":"6900000001035","variant_code":"WZ-B-XL","retail_price":21.9,"stock":40},
 {"id":75,"color":"白色","size":"M","retail_price":19.9,"stock":8},{"id":76,"color":"灰色","size":"L","retail_price":21.9,"stock":5},
 {"id":77,"color":"藏青","size":"M","retail_price":19.9,"stock":2},{"id":78,"color":"酒红","size":"S","retail_price":19.9,"stock":6},
 {"id":79,"color":"卡其","size":"M","retail_price":19.9,"stock":1}]})"))));
                       },
                       [](QWidget *w, GalleryContext &) {
                           // Black comes in four sizes with stocks of 12, 3, 0 and 40, so plenty,
                           // little and none appear side by side. M picks variant 72 with 3 left.
                           static_cast<VariantPickerDialog *>(w)->pickColor(QStringLiteral("黑色"));
                           static_cast<VariantPickerDialog *>(w)->pickSize(QStringLiteral("M"));
                           gallerySettle(100);
                       }};
    // Answered from the local copy while the server is down: the stock is that copy's.
    rows << GalleryRow{QStringLiteral("variant_picker_offline"),
                       {520, 560},
                       [](GalleryContext &) -> QWidget * {
                           // The last argument is the time of the local copy. It is written out,
                           // so the note under the stock reads the same on each run.
                           return new VariantPickerDialog(
                               ProductRow::fromJson(vjson::parse(QByteArray(R"({"name":"南极人 纯棉袜","variants":[
 {"id":71,"color":"黑色","size":"S","barcode":"6900000001011","variant_code":"WZ-B-S","retail_price":19.9,"stock":12},
 {"id":72,"color":"黑色","size":"M","barcode":"6900000001004","variant_code":"WZ-B-M","retail_price":19.9,"stock":3},
 {"id":73,"color":"黑色","size":"L","barcode":"6900000001028","variant_code":"WZ-B-L","retail_price":21.9,"stock":0},
 {"id":75,"color":"白色","size":"M","retail_price":19.9,"stock":8}]})"))),
                               nullptr, QDateTime(QDate(2024, 12, 16), QTime(14, 30)));
                       },
                       [](QWidget *w, GalleryContext &) {
                           static_cast<VariantPickerDialog *>(w)->pickColor(QStringLiteral("黑色"));
                           static_cast<VariantPickerDialog *>(w)->pickSize(QStringLiteral("M"));
                           gallerySettle(100);
                       }};
    rows << GalleryRow{QStringLiteral("variant_picker_none"),
                       {520, 420},
                       [](GalleryContext &) -> QWidget * {
                           return new VariantPickerDialog(
                               ProductRow::fromJson(vjson::parse(QByteArray(R"({"name":"纯棉圆领T恤","variants":[
 {"id":61,"color":"白","size":"S"},{"id":64,"color":"黑","size":"M"}]})"))));
                       },
                       [](QWidget *w, GalleryContext &) {
                           // Only a size is picked and the colour is left open. M exists here just
                           // in black, and neither variant carries a price or a stock.
                           static_cast<VariantPickerDialog *>(w)->pickSize(QStringLiteral("M"));
                           gallerySettle(100);
                       }};
    // 50 is more than the 45.8 the goods cost before discounts, so there is change to give back.
    rows << GalleryRow{QStringLiteral("checkout_cash_change"), {460, 760}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, false,
                                           [](PosCheckoutFlow *f) { f->setReceivedText(QStringLiteral("50")); });
                       }};
    // 20 does not cover the goods, and this cart has a customer, so the missing part has somebody
    // it can be charged to.
    rows << GalleryRow{QStringLiteral("checkout_cash_short_customer"), {460, 820}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, true,
                                           [](PosCheckoutFlow *f) { f->setReceivedText(QStringLiteral("20")); });
                       }};
    rows << GalleryRow{QStringLiteral("checkout_other_method"), {460, 620}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, false, [](PosCheckoutFlow *f) { f->selectMethod(PosPayMethod::alipay); });
                       }};
    // 20 in cash and 10 by WeChat are 30 together, well below the goods, so the dialog has to show
    // what is still missing.
    rows << GalleryRow{QStringLiteral("checkout_mixed_gap"), {460, 820}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, false, [](PosCheckoutFlow *f) {
                               f->selectMixed();
                               f->setCashPartText(QStringLiteral("20"));
                               f->setWechatPartText(QStringLiteral("10"));
                           });
                       }};
    // Chooses payment on account for a cart without a customer, so there is nobody to owe the sum,
    // and then confirms to bring up the refusal. The task that confirm() returns is not waited
    // for.
    rows << GalleryRow{QStringLiteral("checkout_refused"), {460, 700}, [](GalleryContext &c) -> QWidget * {
                           return checkout(c, false, [](PosCheckoutFlow *f) {
                               f->selectMethod(PosPayMethod::credit);
                               (void)f->confirm();
                           });
                       }};
    rows << GalleryRow{QStringLiteral("checkout_credit_confirm"), {460, 260}, [](GalleryContext &) -> QWidget * {
                           // Built from the flow's own question with the amounts 20 and 33.04
                           // given by hand. No checkout is needed, so the figures are not tied to
                           // the cart of the other checkout rows.
                           return new VornMessageBox(CheckoutDialog::questionSpec(PosCheckoutFlow::cashCreditQuestion(
                                                         20, 33.04, QStringLiteral("吴艳"))),
                                                     nullptr);
                       }};
    rows << GalleryRow{QStringLiteral("receipt_dialog"), {480, 640}, [](GalleryContext &c) -> QWidget * {
                           // The client has to exist before the dialog that takes it, and becomes
                           // its child afterwards, so it is deleted with the dialog. It points at
                           // the silent address, so no reply can replace the state set below.
                           auto *api = new VornApiClient(c.silentBaseUrl);
                           auto *d = new PrintReceiptDialog(api, 7);
                           api->setParent(d);
                           // Three printers on three channels, network, cloud and browser. The
                           // first two use 58 mm paper, the size chosen below, and the third A4.
                           VornPrinter front{QStringLiteral("前台小票机"), VornPrintChannel::network,
                                             VornPaperSize::thermal58, true, true};
                           VornPrinter cloud{QStringLiteral("易联云云打印"), VornPrintChannel::cloud,
                                             VornPaperSize::thermal58, false, true};
                           VornPrinter office{QStringLiteral("办公室激光打印机"), VornPrintChannel::browser,
                                              VornPaperSize::a4, false, true};
                           VornPrintResult result;
                           // The result as a whole is fine although one of its two printers was
                           // offline, so the dialog has to show a success and a failure together.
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
                           // No printers and no error: the shop simply has none. The next row
                           // passes the same empty list with a message, and the dialog has to tell
                           // the two apart.
                           d->showState({}, std::nullopt, std::nullopt);
                           return d;
                       }};
    rows << GalleryRow{QStringLiteral("receipt_dialog_load_failed"), {480, 480}, [](GalleryContext &c) -> QWidget * {
                           auto *api = new VornApiClient(c.silentBaseUrl);
                           auto *d = new PrintReceiptDialog(api, 7);
                           api->setParent(d);
                           d->showState({}, QStringLiteral("网络连接失败，请检查网络后重试"), std::nullopt);
                           return d;
                       }};
    // Puts the rows for held orders, payments, shifts and returns at this place in the order,
    // between the receipt and the WeChat Pay rows.
    addDayRows(rows);
    // WeChat Pay: both modes and the states a cashier meets.
    rows << GalleryRow{
        QStringLiteral("wechat_pay_scan"), {420, 420}, [](GalleryContext &c) -> QWidget * { return wechatDialog(c); }};
    // The three scanning rows do the same and differ in the code: the demo back office answers
    // each code in its own way, which gives the confirming, refused and paid states. A changed
    // code can therefore change the picture.
    rows << GalleryRow{QStringLiteral("wechat_pay_confirming"),
                       {420, 420},
                       [](GalleryContext &c) -> QWidget * { return wechatDialog(c); },
                       [](QWidget *w, GalleryContext &) { wechatScan(w, QStringLiteral("137000000000000001")); }};
    rows << GalleryRow{QStringLiteral("wechat_pay_refused"),
                       {420, 460},
                       [](GalleryContext &c) -> QWidget * { return wechatDialog(c); },
                       [](QWidget *w, GalleryContext &) { wechatScan(w, QStringLiteral("134000000000000001")); }};
    rows << GalleryRow{QStringLiteral("wechat_pay_paid"),
                       {420, 420},
                       [](GalleryContext &c) -> QWidget * { return wechatDialog(c); },
                       [](QWidget *w, GalleryContext &) { wechatScan(w, QStringLiteral("120000000000000001")); }};
    rows << GalleryRow{QStringLiteral("wechat_pay_qr"),
                       {420, 560},
                       [](GalleryContext &c) -> QWidget * { return wechatDialog(c, WechatPayMode::merchantQr); },
                       [](QWidget *w, GalleryContext &) {
                           auto *d = static_cast<WechatScanPayDialog *>(w);
                           // Unlike wechatScan(), this waits for a phase to begin and not for one
                           // to end: the code has to be ordered from the back office before it can
                           // be drawn. It stops after about two seconds either way.
                           for (int i = 0; i < 200 && d->flow()->phase() != PosWechatPayFlow::Phase::showingQr; ++i)
                               gallerySettle(10);
                           gallerySettle();
                       }};
    // The silent address does not answer the order for a QR code, so the dialog stays in the step
    // before it. The row has its own client, which the dialog owns.
    rows << GalleryRow{QStringLiteral("wechat_pay_qr_creating"), {420, 480}, [](GalleryContext &c) -> QWidget * {
                           auto *api = new VornApiClient(c.silentBaseUrl);
                           auto *d =
                               new WechatScanPayDialog(api, QStringLiteral("GALLERY1"), QStringLiteral("商品消费"),
                                                       86.5, &wechatGalleryClock(), nullptr, WechatPayMode::merchantQr);
                           api->setParent(d);
                           return d;
                       }};
    // The customer display: the cart, the idle screen with and without slides, the paid screen,
    // and its settings dialog with two screens and with none.
    rows << GalleryRow{QStringLiteral("customer_display_cart"), {1280, 720}, [](GalleryContext &) {
                           // The amounts add up to the total: 4 + 39.9 + 12.4 + 30 = 86.3. One
                           // name is too long for its line and one quantity is a fraction, 1.25.
                           return customerDisplay(R"({"status":"shopping","shop_name":"科技园店","total":86.3,
                               "items":[{"name":"农夫山泉 饮用天然水 550ml","qty":2,"amount":4},
                                        {"name":"南极人 纯棉袜 黑色 / M 男士中筒运动袜 吸汗透气 四季款 五双装","qty":1,"amount":39.9},
                                        {"name":"散装 红富士苹果","qty":1.25,"amount":12.4},
                                        {"name":"得力 中性笔 0.5mm 黑色","qty":10,"amount":30}]})");
                       }};
    rows << GalleryRow{QStringLiteral("customer_display_cart_empty"), {1280, 720}, [](GalleryContext &) {
                           // The sale is open but has no goods yet, which is not the same as the
                           // idle screen of the next rows.
                           return customerDisplay(R"({"status":"shopping","items":[],"total":0})");
                       }};
    rows << GalleryRow{
        QStringLiteral("customer_display_idle"), {1280, 720}, [](GalleryContext &) {
            return customerDisplay(
                R"({"status":"idle","shop_name":"翎岫便利 · 科技园店","welcome":"欢迎光临","items":[]})");
        }};
    rows << GalleryRow{
        QStringLiteral("customer_display_idle_slides"),
        {1280, 720},
        [](GalleryContext &) {
            const QString slide = QString(slideServer()->baseUrl() + QStringLiteral("/slides/winter.png"));
            // The slide's address is known only at run time, since it holds the server's port, so
            // the frame is completed with arg(). The text may contain no other percent marker.
            const QByteArray frame =
                QStringLiteral(R"({"status":"idle","shop_name":"翎岫便利 · 科技园店","welcome":"新年快乐",
                                                 "ad_interval":6,"ad_images":["%1"],"items":[]})")
                    .arg(slide)
                    .toUtf8();
            static VornManualClock clock;
            auto *host = new CustomerDisplayHost({}, nullptr, displayLoader(), &clock);
            host->onFrame(vjson::parse(frame));
            return static_cast<QWidget *>(host);
        },
        [](QWidget *, GalleryContext &) {
            QElapsedTimer t;
            t.start();
            // Waits while the slide is being fetched, for five seconds at most. If no download has
            // started, or the picture is already there, the loop ends at once. The 800 ms after it
            // give the slide time to appear.
            while (t.elapsed() < 5000 && displayLoader()->downloadsStarted() > 0 &&
                   displayLoader()->state(slideServer()->baseUrl() + QStringLiteral("/slides/winter.png")) ==
                       ImageLoader::State::loading)
                gallerySettleStep();
            gallerySettle(800);
        }};
    rows << GalleryRow{QStringLiteral("customer_display_paid"), {1280, 720}, [](GalleryContext &) {
                           return customerDisplay(R"({"status":"paid","total":86.3,"items":[]})");
                       }};
    rows << GalleryRow{QStringLiteral("customer_display_paid_change"), {1280, 720}, [](GalleryContext &) {
                           // 86.3 paid and 13.7 in change make a note of 100.
                           return customerDisplay(R"({"status":"paid","total":86.3,"change":13.7,"items":[]})");
                       }};
    // Both screens side by side: the till with a cart, and what the customer sees of the same cart.
    rows << GalleryRow{QStringLiteral("customer_display_two_screens"),
                       {1600, 520},
                       [](GalleryContext &c) -> QWidget * {
                           // Uses the shared cart, so it is cleared and filled again like in the
                           // home rows.
                           PosCart *cart = c.scope->cart();
                           cart->clear();
                           fillDemoCart(cart);
                           auto *desk = canvas(QStringLiteral("twoScreens"));
                           auto *till = new PosHome(c.scope);
                           till->setParent(desk);
                           till->setGeometry(0, 0, 1280, 800);
                           // Starts with an empty frame, because the builder needs one. The real
                           // frame follows once the till exists.
                           auto *customer = customerDisplay("{}");
                           customer->setParent(desk);
                           customer->setGeometry(0, 0, 1280, 720);
                           // The frame is built by the till from its cart and put through the same
                           // JSON as on the display bus, so the customer's side shows what the
                           // till would really send.
                           static_cast<CustomerDisplayHost *>(customer)->onFrame(
                               CustomerDisplayBus::toJson(till->customerDisplay()->buildFrame()));
                           auto *row = new QHBoxLayout(desk);
                           row->setContentsMargins(0, 0, 0, 0);
                           row->setSpacing(16);
                           auto *left = new QLabel(desk);
                           left->setObjectName(QStringLiteral("tillScreen"));
                           auto *right = new QLabel(desk);
                           right->setObjectName(QStringLiteral("customerScreen"));
                           for (QLabel *screen : {left, right}) {
                               // The pictures never push the row past its size.
                               screen->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
                               screen->setAlignment(Qt::AlignCenter);
                               row->addWidget(screen);
                           }
                           // The two screens stay hidden and serve as sources: the settling step
                           // takes pictures of them at full size and puts those into the labels.
                           // Shown, they would cover the desk.
                           till->hide();
                           customer->hide();
                           return desk;
                       },
                       [](QWidget *w, GalleryContext &) {
                           gallerySettle(900);
                           auto *till = w->findChild<PosHome *>();
                           auto *customer = w->findChild<CustomerDisplayHost *>();
                           // Both are scaled by 0.6: 800 becomes 480 and 720 becomes 432, each 768
                           // wide. With the gap of 16 that makes 1552, which fits the row's 1600.
                           // It happens after the wait, since a picture taken earlier would show
                           // the till without its products.
                           const QPixmap a = till->grab().scaledToHeight(480, Qt::SmoothTransformation);
                           const QPixmap b = customer->grab().scaledToHeight(432, Qt::SmoothTransformation);
                           w->findChild<QLabel *>(QStringLiteral("tillScreen"))->setPixmap(a);
                           w->findChild<QLabel *>(QStringLiteral("customerScreen"))->setPixmap(b);
                           gallerySettle(50);
                       }};
    rows << GalleryRow{QStringLiteral("customer_display_settings"),
                       {560, 760},
                       [](GalleryContext &c) -> QWidget * {
                           PosCustomerDisplayServices *services = displayServices(c, true);
                           // Saved before the dialog is built, so that loading finds two slides
                           // and a chosen screen. The id has to be one of those displayServices()
                           // lists.
                           services->prefs()->saveAds({QStringLiteral("https://cdn.example.com/ads/winter.jpg"),
                                                       QStringLiteral("https://cdn.example.com/ads/coffee.jpg")});
                           services->layoutPrefs()->saveCustomerDisplayId(QStringLiteral("screen-1"));
                           auto *dialog = new CustomerDisplaySettingsDialog(services);
                           // The dialog uses the services without owning them, so they are deleted
                           // once the dialog's own destructor is done.
                           QObject::connect(dialog, &QObject::destroyed, [services] { delete services; });
                           dialog->load();
                           return dialog;
                       },
                       [](QWidget *, GalleryContext &c) {
                           gallerySettle(100);
                           // The slides and the screen were saved to the shared preferences and
                           // would show up in later rows, so they are taken out again. A second
                           // object on the same preferences does this, because the dialog's
                           // services are out of reach here. The wait before it lets the dialog
                           // finish loading first.
                           PosCustomerDisplayServices cleanup(c.preferences, nullptr, nullptr);
                           cleanup.prefs()->saveAds({});
                           cleanup.layoutPrefs()->saveCustomerDisplayId(QString());
                       }};
    rows << GalleryRow{QStringLiteral("customer_display_settings_no_screens"),
                       {560, 760},
                       [](GalleryContext &c) -> QWidget * {
                           // With false the channel reports the listing as not implemented, so the
                           // dialog has no screens to offer.
                           PosCustomerDisplayServices *services = displayServices(c, false);
                           auto *dialog = new CustomerDisplaySettingsDialog(services);
                           QObject::connect(dialog, &QObject::destroyed, [services] { delete services; });
                           dialog->load();
                           return dialog;
                       },
                       [](QWidget *, GalleryContext &) { gallerySettle(100); }};
    // The back-office modules: each list with rows, empty, failed, loading and without a match;
    // the detail dialogs, the product form and the purchase entry.
    {
        // A fixed wait long enough for a list to load or, with the short retry delay of ownApi, to
        // fail.
        const auto settleList = [](QWidget *, GalleryContext &) { gallerySettle(1200); };
        const auto emptyServer = [] {
            static ScriptedServer *server = [] {
                auto *s = new ScriptedServer(qApp);
                // Gives the same empty page for any request, so the list needs no route of its
                // own. The page data says page 1 of 1 with a total of 0.
                s->setHandler([](const ReceivedRequest &) -> std::optional<ScriptedReply> {
                    return ScriptedReply::json(
                        200, R"({"data":{"items":[],"meta":{"current_page":1,"last_page":1,"total":0}}})");
                });
                return s;
            }();
            return server->baseUrl();
        };
        // A page over a client of its own: the client goes after the page's list, whose request
        // may still be waiting on it.
        const auto ownApi = [](const QString &baseUrl, auto make) -> QWidget * {
            auto *api = new VornApiClient(baseUrl);
            api->setRetryBaseDelay(std::chrono::milliseconds(1));
            QWidget *page = make(api);
            // Children are deleted in the order in which they were added, so a client added last
            // goes after the widgets of the page. Made a child before the page was filled, it
            // would go first.
            api->setParent(page);
            return page;
        };
        rows << GalleryRow{QStringLiteral("module_customers"),
                           {1280, 800},
                           [](GalleryContext &c) -> QWidget * { return new CustomerListView(c.scope->api()); },
                           settleList};
        rows << GalleryRow{QStringLiteral("module_stock"),
                           {1280, 800},
                           [](GalleryContext &c) -> QWidget * { return new StockQueryView(c.scope->api()); },
                           settleList};
        rows << GalleryRow{
            QStringLiteral("module_products"),
            {1280, 800},
            [](GalleryContext &c) -> QWidget * { return new ProductManageView(c.scope->api(), c.scope->session()); },
            settleList};
        rows << GalleryRow{QStringLiteral("module_purchases"),
                           {1280, 800},
                           [](GalleryContext &c) -> QWidget * { return new PurchaseListView(c.scope->api()); },
                           settleList};
        rows << GalleryRow{
            QStringLiteral("module_products_narrow"),
            {560, 800},
            [](GalleryContext &c) -> QWidget * { return new ProductManageView(c.scope->api(), c.scope->session()); },
            settleList};
        rows << GalleryRow{QStringLiteral("module_customers_no_match"),
                           {1280, 600},
                           [](GalleryContext &c) -> QWidget * { return new CustomerListView(c.scope->api()); },
                           [](QWidget *w, GalleryContext &) {
                               // The first list has to be in before the search, or its late answer
                               // could replace the result.
                               gallerySettle(600);
                               auto *field = child<QLineEdit>(w, "moduleSearch");
                               field->setText(QStringLiteral("没有这个人"));
                               // setText() does not send returnPressed, and the search starts on
                               // Enter, so the signal is emitted by hand.
                               Q_EMIT field->returnPressed();
                               gallerySettle(900);
                           }};
        rows << GalleryRow{QStringLiteral("module_purchases_empty"),
                           {1280, 600},
                           [ownApi, emptyServer](GalleryContext &) -> QWidget * {
                               return ownApi(emptyServer(),
                                             [](VornApiClient *api) { return new PurchaseListView(api); });
                           },
                           settleList};
        rows << GalleryRow{QStringLiteral("module_stock_error"),
                           {1280, 600},
                           [ownApi](GalleryContext &) -> QWidget * {
                               return ownApi(QStringLiteral("http://127.0.0.1:1/api"),
                                             [](VornApiClient *api) { return new StockQueryView(api); });
                           },
                           settleList};
        rows << GalleryRow{QStringLiteral("module_customers_loading"),
                           {1280, 600},
                           [ownApi](GalleryContext &c) -> QWidget * {
                               return ownApi(c.silentBaseUrl,
                                             [](VornApiClient *api) { return new CustomerListView(api); });
                           },
                           [](QWidget *, GalleryContext &) { gallerySettle(300); }};
        rows << GalleryRow{
            QStringLiteral("module_customer_detail"), {460, 420}, [](GalleryContext &) -> QWidget * {
                // A negative debt of 300 is money the customer has with the shop, and the detail
                // has to word it that way and not as a debt.
                const CustomerRow credit = CustomerRow::fromJson(vjson::parse(QByteArray(
                    R"({"name":"孙丽","phone":"13900000042","member_no":"M000042","total_debt":-300,"available_points":260})")));
                // The lines come from a static function of the list view, so the dialog can be
                // shown without building the list.
                return new ModuleDetailDialog(credit.name, CustomerListView::detailLines(credit));
            }};
        rows << GalleryRow{
            QStringLiteral("module_purchase_detail"), {460, 460}, [](GalleryContext &) -> QWidget * {
                // 500 paid and 788.4 still owed make the total of 1288.4.
                const PurchaseRow row = PurchaseRow::fromJson(vjson::parse(QByteArray(
                    R"({"order_no":"CG20250301-0070","supplier":{"name":"华南食品供应链"},"status":"pending","item_count":4,"total_amount":1288.4,"paid_amount":500,"debt_amount":788.4,"created_at":"2025-03-01 09:30:00"})")));
                return new ModuleDetailDialog(row.orderNo, PurchaseListView::detailLines(row));
            }};
        const auto productForm = [](GalleryContext &c, bool edit) -> QWidget * {
            // Left empty for a new product; with a product the same dialog becomes the edit form.
            // The product is parsed from JSON, so it passes through the same reading as a row from
            // the server.
            std::optional<ManagedProductRow> product;
            if (edit)
                product = ManagedProductRow::fromJson(vjson::parse(QByteArray(
                    R"({"id":1,"name":"农夫山泉 矿泉水 550ml","barcode":"6901459040873","product_code":"P00001","unit":"瓶","retail_price":3.8,"cost_price":2.81,"category_id":1,"desc_cn":"整箱 24 瓶，常温保存"})")));
            return new ProductFormDialog(product, 1, c.scope->api());
        };
        rows << GalleryRow{QStringLiteral("module_product_form_new"),
                           {640, 760},
                           [productForm](GalleryContext &c) { return productForm(c, false); },
                           [](QWidget *, GalleryContext &) { gallerySettle(400); }};
        rows << GalleryRow{QStringLiteral("module_product_form_errors"),
                           {640, 760},
                           [productForm](GalleryContext &c) { return productForm(c, true); },
                           [](QWidget *w, GalleryContext &) {
                               // The form loads its choices first; the errors appear after the
                               // save has gone to the back office and come back, hence the longer
                               // wait at the end.
                               gallerySettle(400);
                               // A barcode another product has, and a price the back office refuses.
                               child<QLineEdit>(w, "productField_barcode")->setText(QStringLiteral("6900000000922"));
                               child<QLineEdit>(w, "productField_retail_price")->setText(QStringLiteral("99999999999"));
                               child<QPushButton>(w, "productSave")->click();
                               gallerySettle(800);
                           }};
        rows << GalleryRow{QStringLiteral("module_product_form_invalid"),
                           {640, 760},
                           [productForm](GalleryContext &c) { return productForm(c, false); },
                           [](QWidget *w, GalleryContext &) {
                               gallerySettle(300);
                               // Two points make this no number, so the form can turn it down by
                               // itself. That is why a shorter wait is enough than in the row
                               // before.
                               child<QLineEdit>(w, "productField_retail_price")->setText(QStringLiteral("1..2"));
                               child<QPushButton>(w, "productSave")->click();
                               gallerySettle(300);
                           }};
        rows << GalleryRow{QStringLiteral("module_purchase_create"),
                           {1100, 760},
                           [](GalleryContext &c) -> QWidget * { return new PurchaseCreateView(c.scope->api()); },
                           [](QWidget *w, GalleryContext &) {
                               gallerySettle(800);
                               PosPurchaseFlow *flow = static_cast<PurchaseCreateView *>(w)->flow();
                               const auto product = [](const char *json) {
                                   return PurchaseProduct::fromJson(vjson::parse(QByteArray(json)));
                               };
                               // Lines are put in through the flow, without searching for each.
                               // The second product has its cost as text, and is then added again
                               // by id alone, so the entry has to deal with a product it already
                               // holds.
                               flow->add(
                                   product(R"({"id":1,"name":"农夫山泉 矿泉水 550ml","unit":"瓶","cost_price":2.81})"));
                               flow->add(product(R"({"id":2,"name":"康师傅 冰红茶 500ml","cost_price":"2.2"})"));
                               flow->add(product(R"({"id":2})"));
                               auto *search = child<QLineEdit>(w, "purchaseSearch");
                               search->setText(QStringLiteral("农夫山泉"));
                               // Setting the text is not enough; Enter starts the search. The
                               // picture then shows results next to the lines already entered.
                               Q_EMIT search->returnPressed();
                               gallerySettle(900);
                           }};
        rows << GalleryRow{QStringLiteral("module_purchase_create_error"),
                           {1100, 640},
                           [](GalleryContext &c) -> QWidget * { return new PurchaseCreateView(c.scope->api()); },
                           [](QWidget *w, GalleryContext &) {
                               // Waits until the screen has loaded its choices, then saves with no
                               // products entered, so the message is about the empty purchase and
                               // not about data still loading.
                               gallerySettle(800);
                               child<QPushButton>(w, "purchaseSave")->click();
                               gallerySettle(200);
                           }};
        rows << GalleryRow{QStringLiteral("module_purchase_create_empty"),
                           {1100, 640},
                           [](GalleryContext &c) -> QWidget * { return new PurchaseCreateView(c.scope->api()); },
                           [](QWidget *, GalleryContext &) { gallerySettle(800); }};
        // Neither list could be read: the reason, with "重试".
        rows << GalleryRow{QStringLiteral("module_purchase_create_options_failed"),
                           {1100, 640},
                           [ownApi](GalleryContext &) -> QWidget * {
                               return ownApi(QStringLiteral("http://127.0.0.1:1/api"),
                                             [](VornApiClient *api) { return new PurchaseCreateView(api); });
                           },
                           settleList};
    }
    // The server stopped answering once the screen was up: the banner in the app bar. The next
    // row's first answer takes it down again.
    rows << GalleryRow{QStringLiteral("home_outage"),
                       {1280, 800},
                       [](GalleryContext &c) -> QWidget * {
                           PosCart *cart = c.scope->cart();
                           cart->clear();
                           fillDemoCart(cart);
                           return new PosHome(c.scope);
                       },
                       [](QWidget *, GalleryContext &c) {
                           gallerySettle(900);
                           // Noted after the screen has loaded: an answer that came in later would
                           // count as the server being back and take the banner down.
                           c.scope->serverReachability()->note(false);
                           gallerySettle(100);
                       }};
    // The printer went off during a sale: the app bar keeps saying so, with "重试", until a print
    // gets through. Last of the home rows: the state stays with the shared print settings.
    rows << GalleryRow{QStringLiteral("home_printer_offline"),
                       {1280, 800},
                       [](GalleryContext &c) -> QWidget * {
                           PosCart *cart = c.scope->cart();
                           cart->clear();
                           fillDemoCart(cart);
                           // This address is saved to the shared print settings and is not put
                           // back, so rows that need another printer have to stand before this
                           // one.
                           PrinterEndpoint off;
                           off.host = QStringLiteral("127.0.0.1");
                           off.port = 1; // nothing listens there
                           c.scope->printConfig()->saveEndpoint(off);
                           // Starts a print that is bound to fail and does not wait for it; the
                           // settling step watches for the result while the screen is already up.
                           c.scope->printConfig()->printRetail(QByteArray("receipt"), false);
                           return new PosHome(c.scope);
                       },
                       [](QWidget *, GalleryContext &c) {
                           QElapsedTimer t;
                           t.start();
                           // The screen is ready for its picture once the failed print has been
                           // noticed, which takes as long as the connection attempt does, with
                           // five seconds as the limit. The wait after it is for the product list.
                           while (t.elapsed() < 5000 && !c.scope->printConfig()->printerOffline())
                               gallerySettleStep();
                           gallerySettle(900);
                       }};
    return rows;
}
