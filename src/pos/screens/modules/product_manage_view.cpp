/*
 * Shows the products of the current store in a list and opens the product form for a new or an
 * existing one. The controller holds the loaded records; the scaffold displays them and calls back
 * into _paintRow for drawing and into openForm on a click. After a successful save openForm
 * refreshes the controller, so the list shows what the server now holds instead of being patched
 * locally.
 */
#include "pos/screens/modules/product_manage_view.h"

#include "core/api/api_paths.h"
#include "core/session/vorn_session.h"
#include "core/util/money.h"
#include "pos/screens/modules/module_list_scaffold.h"
#include "pos/screens/modules/module_page.h"
#include "pos/screens/modules/module_row_paint.h"
#include "pos/screens/modules/product_form_dialog.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>

using namespace module_paint;

ProductManageView::ProductManageView(VornApiClient *api, VornSession *session, QWidget *parent)
    : VornStackedPage(parent)
    , _api(api)
    , _session(session)
    , _controller(new ModuleListController<ManagedProductRow>(
          ModuleListApi<ManagedProductRow>(api, &ManagedProductRow::fromJson, ApiPaths::products), this))
{
    setObjectName(QStringLiteral("productManageView"));
    QPushButton *create = module_page::filledButton(QStringLiteral("新建商品"), QStringLiteral("add"),
                                                    QStringLiteral("productCreateButton"));
    // The lambda drops the checked flag of clicked and passes no product, which opens a blank
    // form.
    connect(create, &QPushButton::clicked, this, [this] { openForm(); });
    ModuleListScaffold::Spec spec;
    spec.title = QStringLiteral("商品管理");
    spec.subtitle = QStringLiteral("基础资料");
    spec.breadcrumbs = {QStringLiteral("首页"), QStringLiteral("商品管理")};
    spec.actions = {create, makeBackButton(nullptr)};
    spec.searchHint = QStringLiteral("搜索名称 / 条码 / 编码");
    spec.emptyTitle = QStringLiteral("还没有商品");
    spec.emptyDescription = QStringLiteral("新建第一个商品后，采购和收银都会用到它");
    spec.emptyIcon = QStringLiteral("box");
    spec.rowHeight = 60;
    spec.paintRow = [this](QPainter *p, const QRect &r, int row) { _paintRow(p, r, row); };
    _scaffold = new ModuleListScaffold(_controller, spec, this);
    module_page::fill(this, _scaffold);
    connect(_scaffold, &ModuleListScaffold::rowActivated, this, [this](int row) {
        // The index is checked against the records held now. The record is passed by value, so the
        // form keeps its own copy even if the list reloads.
        if (row < _controller->count())
            openForm(_controller->items()[row]);
    });
}

ProductManageView::~ProductManageView()
{
    // This runs while the view's members are still intact; they and the child widgets are
    // destroyed only after this body.
    _controller->dispose();
}

QCoro::Task<> ProductManageView::openForm(std::optional<ManagedProductRow> product)
{
    // Products belong to a store: the form needs a concrete one.
    const std::optional<VornStore> &store = _session ? _session->currentStore() : std::optional<VornStore>();
    if (!store || store->id < 1) {
        VornToast::warning(this, QStringLiteral("请先切换到具体门店再维护商品"));
        co_return;
    }
    QPointer<ProductManageView> self(this);
    // Has to be read before product is moved into the form, as the message after the wait depends
    // on it.
    const bool editing = product.has_value();
    auto asked = ProductFormDialog::ask(this, std::move(product), store->id, _api);
    const std::optional<bool> saved = co_await std::move(asked);
    // The view may have gone while the form was open, so self is tested first. A form closed
    // without saving gives no value and counts as false.
    if (!self || !saved.value_or(false))
        co_return;
    VornToast::success(this, editing ? QStringLiteral("商品已更新") : QStringLiteral("商品已创建"));
    _controller->refresh();
}

void ProductManageView::_paintRow(QPainter *p, const QRect &r, int row) const
{
    if (row >= _controller->count())
        return;
    const ManagedProductRow &item = _controller->items()[row];
    const VornTheme &t = *VornTheme::installed();
    const VornSemanticColors &sem = t.semantic;
    const bool inStock = item.stock > 0;
    const int x = inStock ? badge(p, r, QStringLiteral("box"), sem.infoBg, sem.info)
                          : badge(p, r, QStringLiteral("box"), sem.dangerBg, sem.danger);
    // Space for price, stock and arrow, 204 in all. With x at 45 and the right edge at 1000, the
    // price starts at 796, the stock at 888 and the arrow at 978, and the name column is 743 wide.
    const int columns = 92 + 84 + 28;
    const int width = r.right() - columns - x - 8;
    const QFont nameFont = rowFont(13, 500);
    // Shortened here already, because the disabled tag is placed by the width of the visible name.
    // At a column of 743 the name ends by 695; with a gap of 8 and a tag of 48 that reaches
    // exactly to the price.
    const QString name = QFontMetrics(nameFont).elidedText(item.name, Qt::ElideRight, width - 48);
    text(p, QRect(x, r.top() + 10, width, 20), name, nameFont, t.base.onSurface);
    if (!item.enabled)
        text(p, QRect(x + QFontMetrics(nameFont).horizontalAdvance(name) + 8, r.top() + 10, 48, 20),
             QStringLiteral("已停用"), rowFont(11), sem.textFaint);
    // Empty parts are left out, so no separator stands without text beside it.
    QStringList second;
    for (const QString &part : {item.barcode, item.productCode, item.spec, item.categoryName}) {
        if (!part.isEmpty())
            second << part;
    }
    text(p, QRect(x, r.top() + 32, width, 18), second.join(QStringLiteral(" · ")), rowFont(11), sem.textFaint);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    int at = r.right() - columns;
    text(p, QRect(at, r.top(), 92, r.height()), moneyText(item.retailPrice), money(13, 600), t.base.onSurface, right);
    at += 92;
    text(p, QRect(at, r.top(), 84, r.height()), quantity(item.stock) + QStringLiteral(" ") + item.unit, rowFont(11),
         inStock ? sem.textMuted : sem.danger, right);
    at += 84 + 6;
    // The badge helper serves as a plain icon here: its background is transparent and the returned
    // x is ignored.
    badge(p, QRect(at, r.top(), 22, r.height()), QStringLiteral("chevronRight"), Qt::transparent, sem.textFaint, 22, 0);
}
