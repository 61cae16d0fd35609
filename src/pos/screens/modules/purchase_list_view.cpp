/*
 * Lists purchase orders as custom-painted rows under a summary line. The constructor hands a
 * ModuleListScaffold the controller, a paint callback and the summary label; from then on the
 * controller's changed signal recomputes the summary from the rows it holds. Activating a row
 * opens a read-only list of its details, while the create button pushes a PurchaseCreateView and
 * waits for its result, which decides whether the list reloads. The text builders work from the
 * rows passed to them, not from the page.
 */
#include "pos/screens/modules/purchase_list_view.h"

#include "core/api/api_paths.h"
#include "core/util/money.h"
#include "pos/screens/modules/module_detail_dialog.h"
#include "pos/screens/modules/module_list_scaffold.h"
#include "pos/screens/modules/module_page.h"
#include "pos/screens/modules/module_row_paint.h"
#include "pos/screens/modules/purchase_create_view.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

using namespace module_paint;

namespace {

// Completed wins over draft; a row that is neither counts as under way and gets the warning
// colour. The badge and the status chip both take their colour from here, so they cannot disagree.
QColor rowColour(const PurchaseRow &row)
{
    const VornSemanticColors &sem = VornTheme::installed()->semantic;
    if (row.isCompleted())
        return sem.success;
    return row.isDraft() ? sem.textFaint : sem.warning;
}

} // namespace

PurchaseListView::PurchaseListView(VornApiClient *api, QWidget *parent)
    : VornStackedPage(parent)
    , _api(api)
    , _controller(new ModuleListController<PurchaseRow>(
          ModuleListApi<PurchaseRow>(api, &PurchaseRow::fromJson, ApiPaths::purchases), this))
    , _summary(module_page::summaryLabel())
{
    setObjectName(QStringLiteral("purchaseListView"));
    QPushButton *create = module_page::filledButton(QStringLiteral("新建采购单"), QStringLiteral("add"),
                                                    QStringLiteral("purchaseCreateButton"));
    connect(create, &QPushButton::clicked, this, [this] { createPurchase(); });
    ModuleListScaffold::Spec spec;
    spec.title = QStringLiteral("采购管理");
    spec.subtitle = QStringLiteral("采购单");
    spec.breadcrumbs = {QStringLiteral("首页"), QStringLiteral("采购管理")};
    spec.actions = {create, makeBackButton(nullptr)};
    spec.searchHint = QStringLiteral("搜索单号 / 供应商");
    spec.emptyTitle = QStringLiteral("还没有采购单");
    spec.emptyDescription = QStringLiteral("新建采购单，到货后入库会增加库存");
    spec.emptyIcon = QStringLiteral("truck");
    // Tied to the offsets in _paintRow: the second text line ends at 32 + 18 = 50, which leaves 10
    // pixels below it.
    spec.rowHeight = 60;
    spec.paintRow = [this](QPainter *p, const QRect &r, int row) { _paintRow(p, r, row); };
    spec.summary = _summary;
    _scaffold = new ModuleListScaffold(_controller, spec, this);
    module_page::fill(this, _scaffold);
    connect(_controller, &ModuleListBase::changed, this,
            [this] { _summary->setText(summaryText(_controller->items())); });
    connect(_scaffold, &ModuleListScaffold::rowActivated, this, [this](int row) {
        // The activated row is checked against the current count before items() is indexed. An
        // order without a number gets a general title instead of an empty one.
        if (row < _controller->count()) {
            const PurchaseRow &p = _controller->items()[row];
            ModuleDetailDialog::ask(this, p.orderNo.isEmpty() ? QStringLiteral("采购单") : p.orderNo, detailLines(p));
        }
    });
}

PurchaseListView::~PurchaseListView()
{
    // Runs before QObject deletes the page's children, so the controller is still alive here.
    _controller->dispose();
}

QCoro::Task<> PurchaseListView::createPurchase()
{
    // The page may be destroyed while the creation page is open, so nothing of this object may be
    // touched after the co_await until self has been checked.
    QPointer<PurchaseListView> self(this);
    auto pushed = module_page::push(this, new PurchaseCreateView(_api));
    const QVariant result = co_await std::move(pushed);
    // An invalid or false result means that no order was saved: no toast and no reload.
    if (!self || !result.toBool())
        co_return;
    VornToast::success(this, QStringLiteral("采购单已保存"));
    _controller->refresh();
}

QString PurchaseListView::summaryText(const QList<PurchaseRow> &rows)
{
    const VornSemanticColors &sem = VornTheme::installed()->semantic;
    QString html = module_page::span(QStringLiteral("当前页 %1 单").arg(rows.size()), sem.textMuted);
    int drafts = 0;
    double onTheWay = 0;
    // Drafts are counted, and amounts are added up only for orders that are neither draft nor
    // completed. With a draft of 100, a completed order of 50 and another of 30, the summary shows
    // 1 draft and 30 on the way.
    for (const PurchaseRow &p : rows) {
        if (p.isDraft())
            ++drafts;
        else if (!p.isCompleted())
            onTheWay += p.totalAmount;
    }
    if (drafts > 0)
        html += QStringLiteral("　") + module_page::span(QStringLiteral("%1 单草稿未提交").arg(drafts), sem.warning);
    if (onTheWay > 0)
        html += QStringLiteral("　") + module_page::span(QStringLiteral("在途 ") + moneyText(onTheWay), sem.info);
    return html;
}

QString PurchaseListView::secondLine(const PurchaseRow &p)
{
    QStringList parts;
    if (!p.orderNo.isEmpty())
        parts << p.orderNo;
    parts << QStringLiteral("%1 项").arg(p.itemCount);
    // Keeps the first 10 characters, the date part of an ISO-style timestamp. A shorter value is
    // left out rather than shown cut off.
    if (p.createdAt.size() > 9)
        parts << p.createdAt.left(10);
    return parts.join(QStringLiteral(" · "));
}

QList<QPair<QString, QString>> PurchaseListView::detailLines(const PurchaseRow &p)
{
    return {{QStringLiteral("供应商"), p.supplierName},
            {QStringLiteral("状态"), p.statusText()},
            {QStringLiteral("商品项数"), QString::number(p.itemCount)},
            {QStringLiteral("采购金额"), moneyText(p.totalAmount)},
            {QStringLiteral("已付金额"), moneyText(p.paidAmount)},
            {QStringLiteral("欠款"), moneyText(p.debtAmount)},
            {QStringLiteral("创建时间"), p.createdAt}};
}

void PurchaseListView::_paintRow(QPainter *p, const QRect &r, int row) const
{
    if (row >= _controller->count())
        return;
    const PurchaseRow &item = _controller->items()[row];
    const VornTheme &t = *VornTheme::installed();
    const QColor colour = rowColour(item);
    const int x = badge(p, r, item.isCompleted() ? QStringLiteral("success") : QStringLiteral("truck"),
                        withOpacity(colour, 0.10), colour);
    const int right = 140;
    const int chipWidth = 72;
    // Room for the texts between the badge and the chip. With r.right() = 599 and x = 60 it is 599
    // - 140 - 72 - 60 - 12 = 315. The 72 is only reserved here and is not passed to chip(), so a
    // wider chip needs a larger value.
    const int width = r.right() - right - chipWidth - x - 12;
    text(p, QRect(x, r.top() + 10, width, 20), item.supplierName, rowFont(13, 500), t.base.onSurface);
    text(p, QRect(x, r.top() + 32, width, 18), secondLine(item), rowFont(11), t.semantic.textFaint);
    chip(p, r.right() - right - 8, r.center().y(), item.statusText(), colour, true);
    const QRect amounts(r.right() - right, r.top(), right, r.height());
    const Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter;
    // The tolerance keeps a rounding remainder in the double from showing up as a debt. With a
    // real debt the total moves up to share the column; otherwise it has the full row height to
    // itself.
    if (item.debtAmount > kMoneyTolerance) {
        text(p, QRect(amounts.left(), r.top() + 10, right, 20), moneyText(item.totalAmount), money(13, 700),
             t.base.onSurface, align);
        text(p, QRect(amounts.left(), r.top() + 32, right, 18), QStringLiteral("欠 ") + moneyText(item.debtAmount),
             rowFont(11), t.semantic.danger, align);
    } else {
        text(p, amounts, moneyText(item.totalAmount), money(13, 700), t.base.onSurface, align);
    }
}
