#pragma once

#include "core/catalogue/catalog_records.h"
#include "core/session/vorn_user.h"
#include "pos/screens/sale/pos_commands.h"
#include "pos/state/printing/pos_receipt_flow.h"
#include "ui/components/vorn_message_box.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

class AppScope;
class CartPanel;
class OfflineSyncChip;
class PosHomeDisplay;
class ProductPanel;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class VornClock;
class VornGlobalScanner;
class VornMoney;
class VornStackedPage;
class VornStatusBadge;
struct PayCodeInfo;
struct CheckoutParts;
struct ProductPanelParts;
struct WechatPayParts;

// The till's selling screen: product panel and cart side by side (or the cart in a sheet on a
// narrow window), the app bar with the cashier's commands, the status bar, the keyboard shortcuts
// and the barcode scanner that listens outside text fields. Every command, with its key, is an
// action of PosCommands; the panels and the receipt flow ask this screen for their dialogs.
class PosHome final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTwoPaneMinWidth = 1024;
    static constexpr int kCartPaneWidth = 380;
    static constexpr double kSheetHeightFactor = 0.82;
    // How long a pay code waits for the store's pay configuration still on its way.
    static constexpr std::chrono::milliseconds kPayConfigWait{5000};

    // The home screen is the shell of the selling screen: it keeps the till's shared objects and hands
    // each panel, flow and dialog the ones it uses.
    explicit PosHome(AppScope *scope, VornClock *clock = nullptr, QWidget *parent = nullptr);
    ~PosHome() override;

    // What the product panel is handed out of the shared objects (on the scope's clock); tests, the
    // gallery and the benchmarks make their panels the same way.
    static ProductPanelParts productPanelParts(AppScope *scope);
    // What the checkout and a WeChat charge for the sale are handed.
    static CheckoutParts checkoutParts(AppScope *scope);
    static WechatPayParts wechatPayParts(AppScope *scope);

    bool isTwoPane() const { return _twoPane; }
    ProductPanel *productPanel() const { return _products; }
    CartPanel *cartPanel() const { return _cart; }
    // True while no page is pushed over this screen.
    bool isTopPage() const;
    PosCommands *commands() const { return _commands; }

    // The cashier's flows, each started by a key, a button or a menu entry.
    QCoro::Task<> openCheckout();
    QCoro::Task<> pickCustomer();
    QCoro::Task<> openAdjust();
    QCoro::Task<> voidOrder();
    QCoro::Task<> confirmSignOut();
    QCoro::Task<> chooseStore(VornStore store);
    QCoro::Task<> showCartSheet();
    QCoro::Task<> onGlobalScan(QString code);
    // Held orders, the shift and returns.
    QCoro::Task<> holdOrder();
    QCoro::Task<> openHolds();
    // "待处理收款": money collected without a sale, attached or marked handled.
    QCoro::Task<> openPendingPayments();
    QCoro::Task<> showShiftDialog();
    QCoro::Task<> openReturns();
    void onPayCode(const PayCodeInfo &info);
    // A pay code scanned on the home screen: collects the cart's amount by WeChat, then opens the
    // checkout with that payment, so the sale is made with it.
    QCoro::Task<> handlePayCode(PayCodeInfo info);
    // The customer display: frames, the second window, its screen watch and its settings.
    PosHomeDisplay *customerDisplay() const { return _display; }
    // The sale a crash left open is offered back once the screen is up: "恢复" (the default) or "放弃".
    QCoro::Task<> offerLeftoverSale();
    static VornMessageBox::Spec leftoverQuestion(int lines, double payable);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _syncPendingPayments();
    QWidget *_buildAppBar();
    QWidget *_buildStatusBar();
    QToolButton *_commandButton(PosCommands::Id id, const QString &objectName, QWidget *parent);
    // Each command's action starts its flow on target, while this screen is the one shown.
    void _connectCommands();
    template <typename T, typename R>
    void _run(PosCommands::Id id, T *target, R (T::*flow)());
    // The cart panels (beside the products, or in the sheet) ask for the adjustments over themselves.
    void _wireCart(CartPanel *panel);
    QCoro::Task<> _adjustOrder(QWidget *over);
    QCoro::Task<> _adjustLine(QWidget *over, QString mergeKey);
    // What the product panel asks when a product is sold only as variants.
    QCoro::Task<std::optional<ProductVariant>> _chooseVariant(ProductRow product, std::optional<QDateTime> stockAsOf);
    // The receipt flow's outcomes and dialogs.
    void _tell(PosReceiptFlow::Tone tone, const QString &message);
    QCoro::Task<> _showReceipt(qint64 saleId);
    QCoro::Task<> _openPrintSettings();
    void _toggleFullScreen();
    // Closing the window with a sale under way asks first.
    QCoro::Task<> _confirmClose();
    // The back-office list pages, pushed over the selling screen.
    QCoro::Task<> _openStock();
    QCoro::Task<> _openCustomers();
    QCoro::Task<> _openProducts();
    QCoro::Task<> _openPurchases();
    QCoro::Task<> _pushModule(VornStackedPage *page);
    // One sale at a time: checkout waits while one is posted, collected or open.
    bool _canCheckout() const;
    void _setCheckoutOpen(bool open);
    void _setPayCodeBusy(bool busy);
    void _syncCommands();
    void _syncSession();
    void _syncCart();
    void _applyLayout();
    void _placeCartButton();
    QCoro::Task<> _reloadForStore();

    AppScope *_scope;
    VornClock *_clock;
    bool _twoPane = true;
    bool _checkoutOpen = false;
    // The pay-code flow is collecting or checking out: F8 and a second pay code wait for it.
    bool _payCodeBusy = false;
    bool _closeConfirmed = false;
    bool _closeAsked = false;
    ProductPanel *_products = nullptr;
    CartPanel *_cart = nullptr;
    QFrame *_divider = nullptr;
    QPushButton *_cartButton = nullptr;
    QLabel *_title = nullptr;
    QLabel *_storeLine = nullptr;
    OfflineSyncChip *_offlineChip = nullptr;
    QToolButton *_pendingPayments = nullptr;
    VornStatusBadge *_pendingBadge = nullptr;
    QToolButton *_storeSwitcher = nullptr;
    PosCommands *_commands = nullptr;
    QLabel *_countLabel = nullptr;
    QLabel *_payableLabel = nullptr;
    QPushButton *_checkoutButton = nullptr;
    PosReceiptFlow *_receipts = nullptr;
    PosHomeDisplay *_display = nullptr;
    VornGlobalScanner *_scanner = nullptr;
    QPointer<QWidget> _sheet;
    QPointer<QWidget> _watchedWindow;
};
