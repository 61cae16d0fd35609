/*
 * Builds the selling screen and runs its flows, mostly as coroutines that wait for a dialog and
 * then act on the answer. The state lives in objects of the shared scope, such as the cart and the
 * sale session; their change signals call the _sync functions, which refresh labels and commands.
 * Keys, app bar buttons and menu rows reach their flows through the actions that _run() binds. Two
 * flags here and the session's submitting() keep payments from overlapping and make closing the
 * window ask first. Flows that use the screen after a wait hold a QPointer to it, because it may
 * be gone by then.
 */
#include "pos/screens/sale/pos_home.h"

#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/sale/pay_code_recognizer.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "core/util/money.h"
#include "pos/screens/app/pos_window_state.h"
#include "pos/screens/checkout/checkout_dialog.h"
#include "pos/screens/checkout/pending_payments_dialog.h"
#include "pos/screens/customers/pos_customer_picker_dialog.h"
#include "pos/screens/display/pos_home_display.h"
#include "pos/screens/holds/hold_dialog.h"
#include "pos/screens/holds/holds_dialog.h"
#include "pos/screens/modules/customer_list_view.h"
#include "pos/screens/modules/module_page.h"
#include "pos/screens/modules/product_manage_view.h"
#include "pos/screens/modules/purchase_list_view.h"
#include "pos/screens/modules/stock_query_view.h"
#include "pos/screens/printing/pos_print_settings_dialog.h"
#include "pos/screens/printing/print_receipt_dialog.h"
#include "pos/screens/printing/printer_status_chip.h"
#include "pos/screens/returns/sales_return_page.h"
#include "pos/screens/sale/adjust_dialog.h"
#include "pos/screens/sale/cart_panel.h"
#include "pos/screens/sale/line_adjust_dialog.h"
#include "pos/screens/sale/offline_sync_chip.h"
#include "pos/screens/sale/outage_banner.h"
#include "pos/screens/sale/product_panel.h"
#include "pos/screens/sale/variant_picker_dialog.h"
#include "pos/screens/shifts/shift_dialog.h"
#include "pos/screens/wechat/wechat_scan_pay_dialog.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/catalogue/pos_catalogue.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_line_builder.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_global_scanner.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_status_badge.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/vorn_page_stack.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Needs an installed theme: the pointer is dereferenced without a test, so the theme must be set
// before this screen is built.
const VornTheme &theme()
{
    return *VornTheme::installed();
}

// A row of the "更多功能" menu: the command's text and, below the divider, a smaller second line.
QWidget *moduleRow(const PosCommands::Spec &entry, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("moduleEntry_") + entry.name);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(14, 6, 18, 6);
    layout->setSpacing(1);
    auto *title = new QLabel(entry.text, row);
    title->setFont(VornText::body().font);
    layout->addWidget(title);
    if (!entry.detail.isEmpty()) {
        auto *detail = new QLabel(entry.detail, row);
        detail->setFont(VornText::caption().font);
        detail->setStyleSheet(QStringLiteral("color:%1;").arg(VornSemanticColors::of().textMuted.name()));
        layout->addWidget(detail);
    }
    return row;
}

// The narrow layout's cart: a modal sheet from the bottom over a dimmed window. A tap on the dimmed
// part or Esc closes it.
class CartSheet final : public QDialog {
public:
    CartSheet(QWidget *window, QWidget *content)
        : QDialog(window, Qt::FramelessWindowHint | Qt::Dialog)
        , _content(content)
    {
        setObjectName(QStringLiteral("cartSheet"));
        setAttribute(Qt::WA_TranslucentBackground);
        // The sheet is a window of its own, so it is placed in global coordinates. Position and
        // size are taken once, here, and it then covers the whole area of the host window.
        setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
        // The content arrives without a parent; from here on the sheet owns it and deletes it
        // along with itself.
        content->setParent(this);
        // The sheet itself is translucent, so without a filled background the dimmed window would
        // show through the cart.
        content->setAutoFillBackground(true);
        const int height = int(window->height() * PosHome::kSheetHeightFactor);
        // The content fills the full width and touches the bottom edge; what is left above it is
        // the dimmed part that closes the sheet when pressed.
        content->setGeometry(0, window->height() - height, window->width(), height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), withOpacity(theme().base.inverseSurface, 0.35));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A press that no widget inside the cart accepts travels up to this dialog, so the
        // position is tested first; otherwise pressing an empty spot of the cart would close the
        // sheet.
        if (!_content->geometry().contains(event->position().toPoint()))
            reject();
    }

public:
    // The sheet answers nothing: it is closed, by a tap outside or by one of its cart's actions.
    std::optional<bool> answer() const { return true; }

private:
    QWidget *_content;
};

} // namespace

// The product and the barcode lookups get the same catalogue copy. The constructor replaces the
// clock set here with the one chosen for the screen.
ProductPanelParts PosHome::productPanelParts(AppScope *scope)
{
    ProductPanelParts parts;
    parts.clock = scope->clock();
    parts.cart = scope->cart();
    parts.catalogue = CatalogueApi(scope->api(), scope->catalogueCopy());
    parts.barcodes = VornBarcodeApi(scope->api(), scope->catalogueCopy());
    parts.server = scope->serverReachability();
    parts.images = scope->imageLoader();
    return parts;
}

CheckoutParts PosHome::checkoutParts(AppScope *scope)
{
    CheckoutParts parts;
    parts.sale = scope->saleSession();
    parts.payConfig = scope->payConfig();
    parts.api = scope->api();
    parts.preferences = scope->preferences();
    return parts;
}

WechatPayParts PosHome::wechatPayParts(AppScope *scope)
{
    return {scope->api(), scope->preferences(), scope->saleSession()};
}

// The order of the steps matters. The commands come first because the app bar fetches its actions
// from them, and the first sync and layout come last because they write to widgets of both bars,
// the cart and the floating button. A null clock means the scope's clock.
PosHome::PosHome(AppScope *scope, VornClock *clock, QWidget *parent)
    : QWidget(parent)
    , _scope(scope)
    , _clock(clock ? clock : scope->clock())
{
    setObjectName(QStringLiteral("posHome"));
    _commands = new PosCommands(this);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(_buildAppBar());

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("posHomeBody"));
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    ProductPanelParts productParts = productPanelParts(_scope);
    // The parts were filled with the scope's clock, while the whole screen, this panel included,
    // has to run on the clock given to the constructor.
    productParts.clock = _clock;
    _products = new ProductPanel(
        productParts,
        [this](ProductRow product, std::optional<QDateTime> stockAsOf) {
            return _chooseVariant(std::move(product), std::move(stockAsOf));
        },
        body);
    row->addWidget(_products, 1);
    _divider = new QFrame(body);
    _divider->setObjectName(QStringLiteral("posHomeDivider"));
    _divider->setFixedWidth(1);
    _divider->setStyleSheet(QStringLiteral("background:%1;").arg(VornSemanticColors::of().border.name()));
    row->addWidget(_divider);
    CartPanel::Callbacks callbacks;
    callbacks.onCheckout = [this] { openCheckout(); };
    callbacks.onHold = [this] { holdOrder(); };
    callbacks.onVoid = [this] { voidOrder(); };
    callbacks.onPickCustomer = [this] { pickCustomer(); };
    _cart = new CartPanel(_scope->cart(), callbacks, body);
    // The panel in the pane and the one in the sheet are wired by the same function, so both open
    // the same adjustment dialogs.
    _wireCart(_cart);
    _cart->setSaleSession(_scope->saleSession());
    _cart->setClock(_clock);
    _cart->setFixedWidth(kCartPaneWidth);
    row->addWidget(_cart);
    root->addWidget(body, 1);
    root->addWidget(_buildStatusBar());

    // A child of the product panel but in no layout, so _placeCartButton() has to set its size and
    // position by hand.
    _cartButton = new QPushButton(_products);
    _cartButton->setObjectName(QStringLiteral("cartSheetButton"));
    _cartButton->setProperty("vornVariant", QStringLiteral("filled"));
    _cartButton->setIcon(VornIcons::icon(QStringLiteral("cart"), theme().base.onPrimary, 20));
    _cartButton->setMinimumHeight(48);
    _cartButton->setCursor(Qt::PointingHandCursor);
    connect(_cartButton, &QPushButton::clicked, this, [this] { showCartSheet(); });
    // The floating button sits in the product panel's corner, wherever its layout puts it.
    _products->installEventFilter(this);

    connect(_products, &ProductPanel::payCodeScanned, this, &PosHome::onPayCode);
    connect(_scope->session(), &VornSession::changed, this, &PosHome::_syncSession);
    connect(_scope->cart(), &PosCart::changed, this, &PosHome::_syncCart);
    connect(_scope->saleSession(), &PosSaleSession::changed, this, &PosHome::_syncCommands);
    // A catalogue copy that could not be made (a full disk, say) is the cashier's to know, not only the log's.
    connect(_scope->catalogueCopy(), &VornCatalogueCopy::copyFailed, this,
            [this](const QString &message) { VornToast::warning(this, message); });

    _receipts = new PosReceiptFlow(_scope, this);
    connect(_receipts, &PosReceiptFlow::told, this, &PosHome::_tell);
    _receipts->setReceiptDialogOpener([this](qint64 saleId) { return _showReceipt(saleId); });
    _receipts->setSettingsOpener([this] { return _openPrintSettings(); });
    // Every cart change reaches the customer display; the watch and the settings start with the screen.
    _display = new PosHomeDisplay(_scope->customerDisplay(), _scope->session(), _scope->cart(), this, _clock);
    connect(_scope->cart(), &PosCart::changed, _display, &PosHomeDisplay::pushToCustomerDisplay);
    // The receipt flow keeps this callback, so the display is held weakly: a call that comes after
    // the display is gone does nothing.
    _receipts->setPaidDisplay([display = QPointer<PosHomeDisplay>(_display)](double amount, double change) {
        if (display)
            display->showPaid(amount, change);
    });
    _display->startDisplayWatch();
    _display->loadDisplayPrefs();
    _scanner = new VornGlobalScanner(
        this, [this](const QString &code) { onGlobalScan(code); }, _clock);
    // The scanner gets the same test that _run() applies to keys, so both follow whether another
    // page covers this screen.
    _scanner->setIsTop([this] { return isTopPage(); });

    // Has to come after _receipts and _display, which are the targets of some commands, and before
    // _syncCart(), which evaluates the checkout rule for the first time.
    _connectCommands();
    _syncSession();
    _syncCart();
    _applyLayout();
    // Asked over the screen, not while it is being built.
    QMetaObject::invokeMethod(
        this, [this] { offerLeftoverSale(); }, Qt::QueuedConnection);
}

PosHome::~PosHome() = default;

// The button takes icon, tooltip, enabled state and click from its action, so a later change to
// the action, such as the member icon in _syncCart(), shows without touching the button. The
// accessible name is copied once, at creation.
QToolButton *PosHome::_commandButton(PosCommands::Id id, const QString &objectName, QWidget *parent)
{
    QAction *action = _commands->action(id);
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setDefaultAction(action);
    button->setAccessibleName(action->toolTip());
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QWidget *PosHome::_buildAppBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("posHomeAppBar"));
    bar->setFixedHeight(60);
    bar->setStyleSheet(QStringLiteral("#posHomeAppBar{background:%1; border-bottom:1px solid %2;}")
                           .arg(theme().base.surface.name(), VornSemanticColors::of().border.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 10, 0);
    row->setSpacing(6);

    auto *mark = new QLabel(bar);
    mark->setObjectName(QStringLiteral("posHomeMark"));
    mark->setFixedSize(26, 26);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(VornIcons::pixmap(QStringLiteral("pos"), theme().base.onPrimary, 18, devicePixelRatioF()));
    mark->setStyleSheet(QStringLiteral("background:%1; border-radius:6px;").arg(theme().base.primary.name()));
    row->addWidget(mark);
    row->addSpacing(4);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    _title = new QLabel(bar);
    _title->setObjectName(QStringLiteral("posHomeTitle"));
    _title->setFont(VornText::titleMedium().font);
    _storeLine = new QLabel(bar);
    _storeLine->setObjectName(QStringLiteral("posHomeStoreName"));
    _storeLine->setFont(VornText::caption().font);
    _storeLine->setStyleSheet(QStringLiteral("color:%1;").arg(VornSemanticColors::of().textMuted.name()));
    // The stretches above and below keep the lines centred in the bar, also when _syncSession()
    // hides the store line and the title stands alone.
    titles->addStretch();
    titles->addWidget(_title);
    titles->addWidget(_storeLine);
    titles->addStretch();
    row->addLayout(titles);
    row->addStretch(1);

    row->addWidget(new OutageBanner(_scope->serverReachability(), _scope->offlineQueue(), bar));
    _offlineChip = new OfflineSyncChip(_scope->offlineQueue(), bar);
    row->addWidget(_offlineChip);
    row->addWidget(new PrinterStatusChip(_scope->printConfig(), bar));

    _pendingPayments = new QToolButton(bar);
    _pendingPayments->setObjectName(QStringLiteral("pendingPaymentsButton"));
    _pendingPayments->setDefaultAction(_commands->action(PosCommands::Id::pendingPayments));
    _pendingPayments->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _pendingPayments->setAutoRaise(true);
    _pendingPayments->setCursor(Qt::PointingHandCursor);
    row->addWidget(_pendingPayments);
    // A first badge with no text, put in the row as a placeholder: _syncPendingPayments() replaces
    // the badge it finds there, so one must be in the layout before the first call.
    _pendingBadge = new VornStatusBadge(QString(), VornStatusKind::pending, bar);
    row->addWidget(_pendingBadge);
    connect(_scope->paymentLedger(), &PosPaymentLedger::changed, this, &PosHome::_syncPendingPayments);
    _syncPendingPayments();

    _storeSwitcher = new QToolButton(bar);
    _storeSwitcher->setObjectName(QStringLiteral("storeSwitcher"));
    _storeSwitcher->setToolTip(QStringLiteral("切换门店"));
    _storeSwitcher->setIcon(VornIcons::icon(QStringLiteral("store"), theme().base.onSurfaceVariant, 20));
    _storeSwitcher->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _storeSwitcher->setPopupMode(QToolButton::InstantPopup);
    _storeSwitcher->setAutoRaise(true);
    _storeSwitcher->setCursor(Qt::PointingHandCursor);
    // Left empty here; _syncSession() fills it with the stores and rebuilds it on each session
    // change.
    _storeSwitcher->setMenu(new QMenu(_storeSwitcher));
    row->addWidget(_storeSwitcher);

    using Id = PosCommands::Id;
    row->addWidget(_commandButton(Id::member, QStringLiteral("memberButton"), bar));
    row->addWidget(_commandButton(Id::adjust, QStringLiteral("adjustButton"), bar));
    row->addWidget(_commandButton(Id::holds, QStringLiteral("holdsButton"), bar));
    row->addWidget(_commandButton(Id::shift, QStringLiteral("shiftButton"), bar));

    auto *more = new QToolButton(bar);
    more->setObjectName(QStringLiteral("moreButton"));
    more->setToolTip(QStringLiteral("更多功能"));
    more->setAccessibleName(more->toolTip());
    more->setIcon(VornIcons::icon(QStringLiteral("menu"), theme().base.onSurfaceVariant, 22));
    more->setIconSize(QSize(22, 22));
    more->setAutoRaise(true);
    more->setFixedSize(40, 40);
    more->setCursor(Qt::PointingHandCursor);
    more->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("moduleMenu"));
    // Tells whether the menu entry before was a plain one. The four plain entries leave it true,
    // so the returns entry, the first with a second line, gets the divider; that entry turns it
    // false and no second divider follows.
    bool plainBefore = false;
    for (const PosCommands::Spec &entry : PosCommands::table()) {
        if (!entry.inMenu)
            continue;
        // The back-office lists come first, the entries with a second line after a divider.
        if (plainBefore && !entry.detail.isEmpty())
            menu->addSeparator();
        plainBefore = entry.detail.isEmpty();
        // The cast succeeds because PosCommands makes a QWidgetAction for each row with inMenu
        // set, and other rows were skipped above.
        auto *action = qobject_cast<QWidgetAction *>(_commands->action(entry.id));
        // The action takes ownership of the row widget.
        action->setDefaultWidget(moduleRow(entry, menu));
        menu->addAction(action);
    }
    more->setMenu(menu);
    row->addWidget(more);

    row->addWidget(_commandButton(Id::signOut, QStringLiteral("logoutButton"), bar));
    return bar;
}

QWidget *PosHome::_buildStatusBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("posHomeStatusBar"));
    bar->setFixedHeight(64);
    // The amount due and "结 算" stay readable and clickable under any message.
    bar->setProperty(VornToast::kKeepClearProperty, true);
    bar->setStyleSheet(QStringLiteral("#posHomeStatusBar{background:%1; border-top:1px solid %2;}")
                           .arg(theme().base.surface.name(), VornSemanticColors::of().border.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    auto *box = new QLabel(bar);
    box->setPixmap(
        VornIcons::pixmap(QStringLiteral("box"), VornSemanticColors::of().textMuted, 18, devicePixelRatioF()));
    row->addWidget(box);
    _countLabel = new QLabel(bar);
    _countLabel->setObjectName(QStringLiteral("statusCount"));
    _countLabel->setFont(VornText::body().font);
    row->addWidget(_countLabel);
    row->addSpacing(16);
    // Read once, as the command table does not change while the program runs.
    QLabel *hint = VornLabels::faint(PosCommands::hintText(), bar);
    hint->setObjectName(QStringLiteral("statusHint"));
    hint->setFont(VornText::caption().font);
    row->addWidget(hint);
    row->addStretch(1);
    auto *due = new QLabel(QStringLiteral("应收"), bar);
    due->setFont(VornText::body().font);
    due->setStyleSheet(QStringLiteral("color:%1;").arg(VornSemanticColors::of().textMuted.name()));
    row->addWidget(due);
    _payableLabel = new QLabel(bar);
    _payableLabel->setObjectName(QStringLiteral("statusPayable"));
    _payableLabel->setFont(VornText::money(26, 700).font);
    row->addWidget(_payableLabel);
    _checkoutButton = new QPushButton(QStringLiteral("结 算"), bar);
    _checkoutButton->setObjectName(QStringLiteral("statusCheckoutButton"));
    _checkoutButton->setProperty("vornVariant", QStringLiteral("filled"));
    _checkoutButton->setIcon(VornIcons::icon(QStringLiteral("payments"), theme().base.onPrimary, 20));
    _checkoutButton->setFixedHeight(44);
    _checkoutButton->setMinimumWidth(120);
    _checkoutButton->setCursor(Qt::PointingHandCursor);
    // The scanner and the search field keep the keyboard; the button is for the mouse.
    _checkoutButton->setFocusPolicy(Qt::NoFocus);
    // The click goes through the action instead of calling openCheckout(), so it meets the same
    // test in _run() as F8 does.
    connect(_checkoutButton, &QPushButton::clicked, _commands->action(PosCommands::Id::checkout), &QAction::trigger);
    row->addSpacing(8);
    row->addWidget(_checkoutButton);
    return bar;
}

template <typename T, typename R>
void PosHome::_run(PosCommands::Id id, T *target, R (T::*flow)())
{
    // The target is also the context of the connection, so the call ends with the object it would
    // reach. The flow's return value is dropped: a QCoro coroutine starts at the call and runs on
    // after its task object is gone.
    connect(_commands->action(id), &QAction::triggered, target, [this, target, flow] {
        // Pages over this screen have their own keys; dialogs are other windows and never get here.
        if (isTopPage() && isVisible())
            (target->*flow)();
    });
}

// Binds each Id once. A command added to the table needs a line here as well, or its key and its
// menu row do nothing.
void PosHome::_connectCommands()
{
    using Id = PosCommands::Id;
    _run(Id::member, this, &PosHome::pickCustomer);
    _run(Id::adjust, this, &PosHome::openAdjust);
    _run(Id::hold, this, &PosHome::holdOrder);
    _run(Id::holds, this, &PosHome::openHolds);
    _run(Id::checkout, this, &PosHome::openCheckout);
    _run(Id::drawer, _receipts, &PosReceiptFlow::kickDrawer);
    _run(Id::reprint, _receipts, &PosReceiptFlow::reprintLast);
    _run(Id::shift, this, &PosHome::showShiftDialog);
    _run(Id::pendingPayments, this, &PosHome::openPendingPayments);
    _run(Id::signOut, this, &PosHome::confirmSignOut);
    _run(Id::stock, this, &PosHome::_openStock);
    _run(Id::customers, this, &PosHome::_openCustomers);
    _run(Id::products, this, &PosHome::_openProducts);
    _run(Id::purchases, this, &PosHome::_openPurchases);
    _run(Id::returns, this, &PosHome::openReturns);
    _run(Id::printSettings, this, &PosHome::_openPrintSettings);
    _run(Id::customerDisplay, _display, &PosHomeDisplay::openCustomerDisplay);
    _run(Id::displaySettings, _display, &PosHomeDisplay::openDisplaySettings);
    _run(Id::fullScreen, this, &PosHome::_toggleFullScreen);
    // The only command with a rule. An empty cart is not part of it, so F8 on an empty cart still
    // reaches openCheckout() and its warning, while the status bar's button is greyed out by
    // _syncCommands().
    _commands->setEnabledWhen(Id::checkout, [this] { return _canCheckout(); });
}

// The panel is passed along so that the dialog opens over the cart that asked for it, be it the
// one in the pane or the one in the sheet.
void PosHome::_wireCart(CartPanel *panel)
{
    connect(panel, &CartPanel::adjustOrderRequested, this, [this, panel] { _adjustOrder(panel); });
    connect(panel, &CartPanel::adjustLineRequested, this,
            [this, panel](const QString &mergeKey) { _adjustLine(panel, mergeKey); });
}

QCoro::Task<> PosHome::_adjustOrder(QWidget *over)
{
    co_await AdjustDialog::ask(over, _scope->cart(), _scope->api());
}

// The key is taken by value because the signal's string may be gone while the dialog is still
// open; a coroutine keeps its value parameters until it ends.
QCoro::Task<> PosHome::_adjustLine(QWidget *over, QString mergeKey)
{
    co_await LineAdjustDialog::ask(over, _scope->cart(), mergeKey);
}

QCoro::Task<std::optional<ProductVariant>> PosHome::_chooseVariant(ProductRow product,
                                                                   std::optional<QDateTime> stockAsOf)
{
    co_return co_await VariantPickerDialog::ask(_products, product, stockAsOf);
}

void PosHome::_tell(PosReceiptFlow::Tone tone, const QString &message)
{
    switch (tone) {
    case PosReceiptFlow::Tone::success: VornToast::success(this, message); break;
    case PosReceiptFlow::Tone::warning: VornToast::warning(this, message); break;
    case PosReceiptFlow::Tone::error: VornToast::error(this, message); break;
    }
}

// Not a coroutine itself: it hands on the dialog's task, and the receipt flow gets that task
// through the opener set in the constructor.
QCoro::Task<> PosHome::_showReceipt(qint64 saleId)
{
    return PrintReceiptDialog::ask(this, _scope->api(), saleId);
}

QCoro::Task<> PosHome::_openPrintSettings()
{
    return PosPrintSettingsDialog::ask(_scope->printConfig(), this);
}

// Asks the nearest page stack among the ancestors. With no stack above it the screen cannot be
// covered by a page and counts as the top one.
bool PosHome::isTopPage() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<VornPageStack *>(w))
            return stack->top() == this;
    }
    return true;
}

void PosHome::_toggleFullScreen()
{
    QWidget *top = window();
    const bool on = !top->isFullScreen();
    // A window that has a PosWindowState is switched through it; otherwise the window state is set
    // directly, and leaving full screen then ends maximized, not at an earlier size.
    if (PosWindowState *state = PosWindowState::of(top))
        state->setFullScreen(on);
    else
        top->setWindowState(on ? Qt::WindowFullScreen : Qt::WindowMaximized);
}

QCoro::Task<> PosHome::_openStock()
{
    return _pushModule(new StockQueryView(_scope->api()));
}

QCoro::Task<> PosHome::_openCustomers()
{
    return _pushModule(new CustomerListView(_scope->api()));
}

QCoro::Task<> PosHome::_openProducts()
{
    return _pushModule(new ProductManageView(_scope->api(), _scope->session()));
}

QCoro::Task<> PosHome::_openPurchases()
{
    return _pushModule(new PurchaseListView(_scope->api()));
}

QCoro::Task<> PosHome::_pushModule(VornStackedPage *page)
{
    co_await module_page::push(this, page);
}

// False while any payment is under way. _payCodeBusy is tested by itself because the pay code flow
// is busy before its checkout dialog opens, when submitting() may still be false. The window's
// close test looks at the same three states.
bool PosHome::_canCheckout() const
{
    return !_scope->saleSession()->submitting() && !_checkoutOpen && !_payCodeBusy;
}

// The flag is changed only through here, so that the checkout command and its button follow at
// once; a plain assignment would leave them as they were until the next cart or sale change.
void PosHome::_setCheckoutOpen(bool open)
{
    _checkoutOpen = open;
    _syncCommands();
}

void PosHome::_setPayCodeBusy(bool busy)
{
    _payCodeBusy = busy;
    _syncCommands();
}

void PosHome::_syncCommands()
{
    // The rules go first, because the button below reads the enabled state that they have just set
    // on the action.
    _commands->sync();
    _checkoutButton->setEnabled(!_scope->cart()->isEmpty() &&
                                _commands->action(PosCommands::Id::checkout)->isEnabled());
}

void PosHome::_syncSession()
{
    VornSession *session = _scope->session();
    const std::optional<QString> &enterprise = session->enterpriseName();
    // A missing name and an empty name both fall back to the general title.
    _title->setText(enterprise && !enterprise->isEmpty() ? *enterprise : QStringLiteral("收银台"));
    const std::optional<VornStore> &current = session->currentStore();
    _storeLine->setText(current ? current->name : QString());
    _storeLine->setVisible(current.has_value());

    const QList<VornStore> &stores = session->stores();
    // With one store or none there is nothing to switch to, so the button is hidden.
    _storeSwitcher->setVisible(stores.size() > 1);
    _storeSwitcher->setText(current ? current->name : QStringLiteral("门店"));
    QMenu *menu = _storeSwitcher->menu();
    // Clearing also deletes the actions made for the last list, together with their connections,
    // so no store is listed twice.
    menu->clear();
    for (const VornStore &store : stores) {
        const bool isCurrent = current && current->id == store.id;
        QAction *action = menu->addAction(store.name);
        action->setObjectName(QStringLiteral("store_%1").arg(store.id));
        if (isCurrent)
            action->setIcon(VornIcons::icon(QStringLiteral("check"), theme().brandText(), 18));
        // The store is captured by value, since the list it comes from may have changed by the
        // time the entry is clicked.
        connect(action, &QAction::triggered, this, [this, store] { chooseStore(store); });
    }
}

void PosHome::_syncCart()
{
    PosCart *cart = _scope->cart();
    const int lines = int(cart->lines().size());
    const double payable = cart->payable();
    _countLabel->setText(QString::number(lines) + QStringLiteral(" 项 · 共 ") +
                         CartLine::quantityText(cart->totalQuantity()) + QStringLiteral(" 件"));
    // An amount of zero is drawn muted; the brand colour appears only once there is something to
    // pay.
    const QColor payColor = payable > 0 ? theme().brandText() : VornSemanticColors::of().textMuted;
    _payableLabel->setText(moneyText(payable));
    _payableLabel->setStyleSheet(QStringLiteral("color:%1;").arg(payColor.name()));
    // The member command shows whether the sale has a customer.
    const QIcon memberIcon = cart->customerId()
                                 ? VornIcons::icon(QStringLiteral("member"), theme().brandText(), 22)
                                 : VornIcons::icon(QStringLiteral("personAdd"), theme().base.onSurfaceVariant, 22);
    QAction *member = _commands->action(PosCommands::Id::member);
    // Setting an icon makes the action announce a change to its button. Equal cache keys mean the
    // same icon content, so that is left out when the cart changes but the presence of a customer
    // does not.
    if (member->icon().cacheKey() != memberIcon.cacheKey())
        member->setIcon(memberIcon);
    // Needed on each cart change, because the checkout button depends on whether the cart is
    // empty.
    _syncCommands();
    _cartButton->setText(lines == 0 ? QStringLiteral("购物车")
                                    : QString::number(lines) + QStringLiteral(" 项 · ¥") + moneyNumber(payable));
    // The new text may need another width, and no layout adjusts this button.
    _placeCartButton();
}

void PosHome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _applyLayout();
}

void PosHome::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The top-level window is known for certain only once the screen is shown, so the close filter
    // is put on here. If the screen has moved to another window the filter moves with it; a screen
    // that is itself the window gets none.
    if (window() != this && window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
}

bool PosHome::eventFilter(QObject *watched, QEvent *event)
{
    // Only looks on: the resize event goes on to the panel, whose new size is what places the
    // button.
    if (watched == _products && event->type() == QEvent::Resize)
        _placeCartButton();
    // The question cannot be answered within the event, so the first close is refused and
    // _confirmClose() closes the window later. _closeConfirmed lets that second close pass even
    // though the cart is still full.
    if (watched == _watchedWindow && event->type() == QEvent::Close && !_closeConfirmed) {
        PosCart *cart = _scope->cart();
        if (!cart->isEmpty() || _scope->saleSession()->submitting() || _checkoutOpen || _payCodeBusy) {
            // ignore() tells Qt that the close was refused, and returning true below keeps the
            // window's own handler from seeing the event and accepting it.
            event->ignore();
            // Pressing the close button again while the question is open is refused as well, but
            // opens no second box.
            if (!_closeAsked)
                _confirmClose();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> PosHome::_confirmClose()
{
    QPointer<PosHome> self(this);
    PosCart *cart = _scope->cart();
    // A running payment takes precedence over a filled cart in the wording, because its outcome
    // may be unknown after closing.
    const bool busy = _scope->saleSession()->submitting() || _checkoutOpen || _payCodeBusy;
    const QString text = busy ? QStringLiteral("正在收款，现在关闭可能无法确认这一单是否成功。确定关闭收银台吗？")
                              : QStringLiteral("购物车里还有 %1 行商品，关闭后需要重新录入。确定关闭收银台吗？")
                                    .arg(cart->lines().size());
    // Set before the box appears and cleared after either answer, so that a refusal lets the next
    // close ask again.
    _closeAsked = true;
    auto asking = VornMessageBox::confirm(this, QStringLiteral("关闭收银台"), text, QStringLiteral("关闭"), true);
    const bool yes = co_await std::move(asking);
    if (!self)
        co_return;
    _closeAsked = false;
    // The window is tested too, as it is held apart from the screen and may have gone while the
    // box was open.
    if (!yes || !_watchedWindow)
        co_return;
    _closeConfirmed = true;
    // Not from inside the close event that asked.
    QMetaObject::invokeMethod(_watchedWindow.data(), &QWidget::close, Qt::QueuedConnection);
}

// Switches between the cart beside the products and the floating button that opens it as a sheet.
// A width of exactly kTwoPaneMinWidth already gives two panes. In the narrow form the status bar's
// checkout button is hidden too, and checkout is reached through the sheet or by F8.
void PosHome::_applyLayout()
{
    _twoPane = width() >= kTwoPaneMinWidth;
    _divider->setVisible(_twoPane);
    _cart->setVisible(_twoPane);
    _cartButton->setVisible(!_twoPane);
    _checkoutButton->setVisible(_twoPane);
    _placeCartButton();
}

void PosHome::_placeCartButton()
{
    _cartButton->adjustSize();
    // Adds 24 pixels to the button's own width, but never goes below 140. A hint of 100 gives 124
    // and so 140; in a panel of 600 by 500 the button then starts at 440, 432 and ends 20 pixels
    // from the right and the bottom edge.
    const QSize size(std::max(_cartButton->sizeHint().width() + 24, 140), 48);
    _cartButton->setGeometry(QRect(QPoint(_products->width() - size.width() - 20, _products->height() - 68), size));
    // Keeps the button above the panel's other children, which would otherwise be able to cover
    // it.
    _cartButton->raise();
}

namespace {

// A function of its own instead of a coroutine lambda: its parameters live in the coroutine until
// it ends, while a lambda's captures go with the lambda object. If the widget to ask over is gone,
// the answer is no.
QCoro::Task<bool> askEmptyingSale(QPointer<QWidget> parent, QString title, QString text)
{
    if (!parent)
        co_return false;
    auto asking = VornMessageBox::confirm(parent, title, text, QStringLiteral("仍要清空"), true);
    co_return co_await std::move(asking);
}

// Asks before a sale with money on it is emptied.
PosSaleSession::Asker emptyingAsker(QWidget *parent)
{
    return [p = QPointer<QWidget>(parent)](QString title, QString text) {
        return askEmptyingSale(p, std::move(title), std::move(text));
    };
}

} // namespace

// Turns down an empty cart and lines without serial numbers before the dialog opens, then waits
// for the tender. Without a tender nothing more happens; with one come the messages, the refreshed
// product list and the receipt flow, which gets the amount, the tender and the sale's id.
QCoro::Task<> PosHome::openCheckout()
{
    QPointer<PosHome> self(this);
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    // One sale at a time: a second F8 while one is being posted does nothing.
    if (!_canCheckout())
        co_return;
    if (cart->isEmpty()) {
        VornToast::warning(this, QStringLiteral("购物车为空，请先添加商品"));
        co_return;
    }
    const QList<CartLine> missing = cart->linesMissingSerials();
    if (!missing.isEmpty()) {
        QStringList names;
        // Names at most three lines, while the message counts them all: with five lines missing it
        // says 5 and lists the first three names.
        for (qsizetype i = 0; i < missing.size() && i < 3; ++i)
            names << missing.at(i).name;
        VornToast::warning(this, QStringLiteral("有 ") + QString::number(missing.size()) +
                                     QStringLiteral(" 行商品还缺序列号：") + names.join(QStringLiteral("、")) +
                                     QStringLiteral("，请先在购物车里补录"));
        co_return;
    }
    // Brings the customer display up to date with the cart before the checkout dialog covers the
    // screen.
    _display->pushToCustomerDisplay();
    // Submitting empties the cart, so the amount is taken first.
    const double paidAmount = cart->payable();
    // Set before the dialog is made, so a second F8 finds _canCheckout() false from this point on.
    _setCheckoutOpen(true);
    auto paying = CheckoutDialog::ask(this, checkoutParts(_scope), {});
    const std::optional<PosTender> paid = co_await std::move(paying);
    if (!self)
        co_return;
    // Cleared before the result is looked at, so a cancelled checkout frees the command as well.
    _setCheckoutOpen(false);
    if (!paid)
        co_return;
    VornToast::success(this, QStringLiteral("收款成功"));
    // A paid sale can still carry a notice; it is shown in addition to the success message and
    // does not stop the steps that follow.
    if (const std::optional<QString> notice = sale->lastNotice())
        VornToast::warning(this, *notice);
    _products->refresh();
    auto finishing = _receipts->afterPaid(paidAmount, *paid, sale->lastSaleId());
    co_await std::move(finishing);
}

QCoro::Task<> PosHome::pickCustomer()
{
    QPointer<PosHome> self(this);
    PosCart *cart = _scope->cart();
    auto picking =
        PosCustomerPickerDialog::ask(this, CatalogueApi(_scope->api(), _scope->catalogueCopy()), cart->customerId());
    const std::optional<PosCustomer> chosen = co_await std::move(picking);
    // Closing the picker without a choice leaves the cart's customer as it was.
    if (!self || !chosen)
        co_return;
    cart->applyCustomer(chosen->id, chosen->name, chosen->points, chosen->discountRate);
    // Member balance is refused at checkout unless the cart knows what this customer holds.
    cart->setCustomerBalance(chosen->id, chosen->balance);
}

QCoro::Task<> PosHome::openAdjust()
{
    // The command has no enabling rule, so F3 arrives here with an empty cart too and is answered
    // with a message.
    if (_scope->cart()->isEmpty()) {
        VornToast::warning(this, QStringLiteral("购物车为空，无需调整"));
        co_return;
    }
    auto adjusting = AdjustDialog::ask(this, _scope->cart(), _scope->api());
    co_await std::move(adjusting);
}

// Asks up to two questions: the plain one here, and the one the sale session may put through the
// asker when money is already on the sale. The sale is emptied only if both let it pass.
QCoro::Task<> PosHome::voidOrder()
{
    QPointer<PosHome> self(this);
    if (_scope->cart()->isEmpty())
        co_return;
    auto asking =
        VornMessageBox::confirm(this, QStringLiteral("清空购物车"), QStringLiteral("当前商品将全部移除，确定吗？"),
                                QStringLiteral("确定清空"), true);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    auto emptying = _scope->saleSession()->confirmEmptying(emptyingAsker(this));
    // The screen is tested to the right of the wait, so the test runs after the coroutine has
    // resumed and sees whether the screen is still there.
    if (co_await std::move(emptying) && self)
        _scope->saleSession()->newSale();
}

QCoro::Task<> PosHome::confirmSignOut()
{
    QPointer<PosHome> self(this);
    PosOfflineQueue *queue = _scope->offlineQueue();
    const int waiting = queue->pendingCount();
    if (waiting > 0) {
        // Queued sales stay on this till and go out after the next login, but the cashier should
        // know they have not reached the shop yet.
        VornMessageBox::Spec spec;
        spec.title = QStringLiteral("退出登录");
        spec.text = QStringLiteral("还有 %1 笔离线单未上传。退出后需要重新输入账号密码，离线单会在下次登录后继续上传。")
                        .arg(waiting);
        // The answer is the index of the button: 0 cancels, 1 uploads and 2 leaves. Reordering the
        // buttons means changing the comparisons below.
        spec.buttons = {QStringLiteral("取消"), QStringLiteral("立即上传"), QStringLiteral("仍然退出")};
        spec.danger = true;
        spec.objectName = QStringLiteral("signOutQueuedBox");
        auto asking = VornMessageBox::ask(this, spec);
        const std::optional<int> answer = co_await std::move(asking);
        if (!self || !answer || *answer == 0)
            co_return;
        // Uploading does not sign out, even when all sales have gone up; the cashier has to choose
        // the command again.
        if (*answer == 1) {
            auto sending = queue->flush();
            co_await std::move(sending);
            if (!self)
                co_return;
            // Counted again after the upload, since some sales may still be waiting, or new ones
            // may have joined.
            const int left = queue->pendingCount();
            if (left == 0)
                VornToast::success(this, QStringLiteral("离线单已全部上传"));
            else
                VornToast::warning(this, QStringLiteral("还有 %1 笔离线单未上传").arg(left));
            co_return;
        }
    } else {
        auto asking =
            VornMessageBox::confirm(this, QStringLiteral("退出登录"), QStringLiteral("退出后需要重新输入账号密码。"),
                                    QStringLiteral("退出"), true);
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
    }
    // Reached by "仍然退出" with sales still waiting, or by the plain confirmation when none wait.
    auto leaving = _scope->session()->signOut();
    co_await std::move(leaving);
}

// The store is taken by value: the switch can rebuild the store menu, which deletes the menu entry
// and the copy held by its connection while this flow is still running.
QCoro::Task<> PosHome::chooseStore(VornStore store)
{
    QPointer<PosHome> self(this);
    VornSession *session = _scope->session();
    // Choosing the store already in use does nothing, so it neither empties the cart nor reloads
    // the products.
    if (session->currentStore() && session->currentStore()->id == store.id)
        co_return;
    PosCart *cart = _scope->cart();
    if (!cart->isEmpty()) {
        // Prices, stock and the warehouse belong to the store: the cart does not travel.
        const bool yes = co_await VornMessageBox::confirm(
            this, QStringLiteral("切换门店"),
            QStringLiteral("购物车里还有 %1 行商品，切换到「%2」会清空购物车，确定吗？")
                .arg(cart->lines().size())
                .arg(store.name),
            QStringLiteral("清空并切换"), true);
        if (!self || !yes)
            co_return;
        // The first question was about the lines in the cart; this one lets the session ask about
        // money already on the sale, and a no leaves both the store and the cart unchanged.
        auto emptying = _scope->saleSession()->confirmEmptying(emptyingAsker(this));
        if (!co_await std::move(emptying) || !self)
            co_return;
        // Emptied before the switch, so the old lines are never in the cart together with the new
        // store.
        _scope->saleSession()->newSale();
    }
    auto switching = session->switchStore(store);
    co_await std::move(switching);
    if (!self)
        co_return;
    auto reloading = _reloadForStore();
    co_await std::move(reloading);
    if (self)
        VornToast::success(this, QStringLiteral("已切换到 ") + store.name);
}

QCoro::Task<> PosHome::_reloadForStore()
{
    // The warehouses and the pay tiles follow the store in the shared scope, which reloads them on
    // every sign-in and store switch; a second load here would race it.
    _products->reloadAll();
    co_return;
}

QCoro::Task<> PosHome::showCartSheet()
{
    // Pressing the button while a sheet is still there does not open a second one.
    if (_sheet)
        co_return;
    QWidget *host = window();
    auto *content = new QFrame;
    content->setObjectName(QStringLiteral("cartSheetContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 8, 0, 0);
    auto *sheet = new CartSheet(host, content);
    _sheet = sheet;
    // The callbacks are kept by the cart inside the sheet, so they hold the sheet weakly and close
    // it only if it still exists.
    QPointer<CartSheet> guard(sheet);
    // Each callback first closes the sheet, then runs the flow over the home screen.
    const auto closeThen = [guard](std::function<void()> then) {
        return [guard, then] {
            // accept() comes before the flow, so the flow's own dialog does not open underneath a
            // modal sheet.
            if (guard)
                guard->accept();
            then();
        };
    };
    CartPanel::Callbacks callbacks;
    callbacks.onCheckout = closeThen([this] { openCheckout(); });
    callbacks.onHold = closeThen([this] { holdOrder(); });
    callbacks.onVoid = closeThen([this] { voidOrder(); });
    // Not wrapped in closeThen, so the sheet stays open while the customer is chosen.
    callbacks.onPickCustomer = [this] { pickCustomer(); };
    // A second panel on the same cart as the one in the pane, so a change made in the sheet is a
    // change to the sale itself and nothing is copied back when it closes.
    auto *sheetCart = new CartPanel(_scope->cart(), callbacks, content);
    _wireCart(sheetCart);
    sheetCart->setSaleSession(_scope->saleSession());
    layout->addWidget(sheetCart);
    auto showing = askDialog(sheet);
    co_await std::move(showing);
}

QCoro::Task<> PosHome::onGlobalScan(QString code)
{
    // The search field's intake: both paths beep, refuse a repeat, pick variants and tell pay
    // codes the same way. A pay code comes back through payCodeScanned.
    PosLineMatchOptions options;
    options.stockFromInstockOnly = true;
    auto taking = _products->takeScan(std::move(code), options);
    co_await std::move(taking);
}

void PosHome::onPayCode(const PayCodeInfo &info)
{
    // A pay code is the customer's money: it is never looked up as a product.
    handlePayCode(info);
}

// Takes a scanned pay code to a finished sale: it makes sure that money is collected, then opens
// checkout with that payment preset. _payCodeBusy stays set from the first wait until checkout
// closes, so each early return in between has to clear it, or checkout and further scans would
// stay blocked.
QCoro::Task<> PosHome::handlePayCode(PayCodeInfo info)
{
    QPointer<PosHome> self(this);
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    // F8 is silent in this state, but a scan gets a message, because the customer is holding out a
    // code and waits for a reaction.
    if (_payCodeBusy || _checkoutOpen || sale->submitting()) {
        VornToast::warning(this, QStringLiteral("正在收款，请勿重复扫码"));
        co_return;
    }
    // Written as a negated comparison, so that zero, a negative amount and a value that is not a
    // number are all refused.
    if (!(cart->payable() > 0)) {
        VornToast::warning(this, QStringLiteral("购物车为空，请先添加商品再扫码收款"));
        co_return;
    }
    // Money already collected for this cart is used, never collected again.
    std::optional<QString> tradeNo;
    // A trade number found here skips both the check of the payment settings and the collecting
    // below, and goes straight to checkout.
    if (const std::optional<PosCollected> collected = sale->collected())
        tradeNo = collected->outTradeNo;
    _setPayCodeBusy(true);
    PosPayConfig *config = _scope->payConfig();
    // Waits only while the settings are being loaded. Settings that have arrived and do not allow
    // code payment fall through to the message below without a delay.
    if (!tradeNo && !config->wechatCodePayReady() && config->loading()) {
        // Scanned right after signing in: the store's answer is on its way.
        auto settling = config->settle(_clock, kPayConfigWait);
        co_await std::move(settling);
        if (!self)
            co_return;
        // The cart can have been emptied during the wait, and then there is nothing left to
        // collect.
        if (!(cart->payable() > 0)) {
            _setPayCodeBusy(false);
            co_return;
        }
    }
    // Asked again because the wait may have ended either with usable settings or without them.
    if (!tradeNo && !config->wechatCodePayReady()) {
        _setPayCodeBusy(false);
        VornToast::warning(this, QStringLiteral("本店未开通微信付款码收款，请到系统设置里配置商户号"));
        co_return;
    }
    if (!tradeNo) {
        // The same amount goes to the payment dialog and to keepCollected(), so the record matches
        // what the customer was asked for even if the cart changes in between.
        const double amount = cart->payable();
        auto collecting =
            WechatScanPayDialog::ask(this, wechatPayParts(_scope), QStringLiteral("收银台扫码收款"), amount);
        tradeNo = co_await std::move(collecting);
        if (!self)
            co_return;
        if (!tradeNo) {
            _setPayCodeBusy(false);
            co_return;
        }
        // Recorded before checkout opens: if the cashier cancels there, the next scan finds this
        // trade number through collected() and does not charge the customer again.
        sale->keepCollected(*tradeNo, amount);
        VornToast::success(this, info.label() + QStringLiteral("收款成功"));
    }
    // Submitting empties the cart, so the amount is taken first.
    const double paidAmount = cart->payable();
    CheckoutDialog::Options options;
    options.initialMethod = PosPayMethod::wechat;
    // Hands checkout the trade number of the money already collected, together with WeChat as the
    // method to start with.
    options.presetOutTradeNo = tradeNo;
    auto paying = CheckoutDialog::ask(this, checkoutParts(_scope), options);
    const std::optional<PosTender> paid = co_await std::move(paying);
    if (!self)
        co_return;
    _setPayCodeBusy(false);
    // The sale was not posted. The cart and the record of the collected money are left alone, so
    // the sale can be finished later.
    if (!paid)
        co_return;
    VornToast::success(this, QStringLiteral("已出单"));
    if (const std::optional<QString> notice = sale->lastNotice())
        VornToast::warning(this, *notice);
    _products->refresh();
    auto finishing = _receipts->afterPaid(paidAmount, *paid, sale->lastSaleId());
    co_await std::move(finishing);
}

QCoro::Task<> PosHome::holdOrder()
{
    QPointer<PosHome> self(this);
    PosCart *cart = _scope->cart();
    if (cart->isEmpty()) {
        VornToast::warning(this, QStringLiteral("购物车为空，无需挂单"));
        co_return;
    }
    auto asking = HoldDialog::ask(this, cart);
    const std::optional<QString> note = co_await std::move(asking);
    // No value means that the cashier cancelled; an empty note is a valid answer and still holds
    // the order.
    if (!self || !note)
        co_return;
    // An empty note is passed on as no note at all, so the session does not have to tell the two
    // apart.
    auto holding = _scope->saleSession()->holdRemote(note->isEmpty() ? std::nullopt : note);
    const std::optional<QString> error = co_await std::move(holding);
    if (!self)
        co_return;
    // The session answers with the error text, or with nothing when the order is held.
    if (error)
        VornToast::error(this, *error);
    else
        VornToast::success(this, QStringLiteral("已挂单，可在挂单列表恢复"));
}

QCoro::Task<> PosHome::openHolds()
{
    QPointer<PosHome> self(this);
    auto showing = HoldsDialog::ask(this, _scope->saleSession(), _clock);
    const bool restored = co_await std::move(showing);
    // The product list is refreshed only if an order was taken back; just looking at the list
    // changes nothing.
    if (self && restored)
        _products->refresh();
}

void PosHome::_syncPendingPayments()
{
    const int count = _scope->paymentLedger()->unmatchedCount();
    // The badge's text is fixed at creation: a new count is a new badge.
    auto *badge = new VornStatusBadge(QString::number(count), VornStatusKind::pending, _pendingBadge->parentWidget());
    badge->setObjectName(QStringLiteral("pendingPaymentsBadge"));
    // With a count of zero the badge is hidden but still takes its place in the layout, so the
    // next change finds a badge to replace.
    badge->setVisible(count > 0);
    // replaceWidget() gives back the old layout item, which then belongs to the caller, and leaves
    // the old badge alive. So both are deleted, the badge only after it has left the layout.
    delete _pendingBadge->parentWidget()->layout()->replaceWidget(_pendingBadge, badge);
    delete _pendingBadge;
    _pendingBadge = badge;
    _pendingPayments->setAccessibleName(count > 0 ? QStringLiteral("待处理收款 %1 笔").arg(count)
                                                  : QStringLiteral("待处理收款"));
}

// The order of the buttons is part of the contract: offerLeftoverSale() reads index 0 as giving
// the sale up.
VornMessageBox::Spec PosHome::leftoverQuestion(int lines, double payable)
{
    VornMessageBox::Spec spec;
    spec.title = QStringLiteral("恢复购物车");
    spec.text = QStringLiteral("恢复上次未完成的购物车（%1 项，¥%2）？").arg(lines).arg(moneyNumber(payable));
    spec.buttons = {QStringLiteral("放弃"), QStringLiteral("恢复")};
    spec.objectName = QStringLiteral("restoreCartBox");
    return spec;
}

QCoro::Task<> PosHome::offerLeftoverSale()
{
    QPointer<PosHome> self(this);
    PosSaleSession *sale = _scope->saleSession();
    const std::optional<PosOpenSale> left = sale->leftover();
    if (!left)
        co_return;
    const std::optional<VornStore> &store = _scope->session()->currentStore();
    // Only two known and different stores drop the sale without asking. If the sale has no store
    // or none is selected, the cashier is asked.
    if (left->storeId && store && store->id != *left->storeId) {
        // Its prices and warehouse are another store's: the cart does not travel.
        sale->discardLeftover();
        co_return;
    }
    auto asking = VornMessageBox::ask(this, leftoverQuestion(int(left->lines.size()), left->payable));
    // A box closed without a button gives no value. That compares unequal to 0, so the sale is
    // restored just as by the second button.
    const std::optional<int> answer = co_await std::move(asking);
    if (!self)
        co_return;
    // Only "放弃" gives the sale up; a box closed otherwise keeps what the cashier had entered.
    if (answer == 0) {
        sale->discardLeftover();
    } else if (sale->restoreLeftover()) {
        // Told only when the restore succeeded; if it returns false, no message claims that the
        // cart is back.
        VornToast::success(this, QStringLiteral("已恢复上次的购物车"));
    }
}

QCoro::Task<> PosHome::openPendingPayments()
{
    auto showing = PendingPaymentsDialog::ask(this, _scope->saleSession());
    co_await std::move(showing);
}

QCoro::Task<> PosHome::showShiftDialog()
{
    auto showing = ShiftDialog::ask(this, _scope->api(), _scope->cart(), _scope->offlineQueue());
    co_await std::move(showing);
}

// Looks for the nearest page stack among the ancestors, since the returns page is a page on top of
// this screen and not a dialog. Without a stack there is nowhere to show it and the command does
// nothing.
QCoro::Task<> PosHome::openReturns()
{
    VornPageStack *stack = nullptr;
    for (QWidget *w = parentWidget(); w && !stack; w = w->parentWidget())
        stack = qobject_cast<VornPageStack *>(w);
    if (!stack)
        co_return;
    auto *page = new SalesReturnPage(_scope->api());
    // A cash refund opens the drawer and prints its slip on this till's printer.
    page->setRefundHandler([receipts = QPointer<PosReceiptFlow>(_receipts)](RecentOrder order, PosRefund refund) {
        if (receipts)
            receipts->refunded(std::move(order), std::move(refund));
    });
    // Loading starts once the refund handler is in place and before the page is pushed.
    page->load();
    auto pushing = stack->push(page);
    co_await std::move(pushing);
}
