/*
 * Lists stock records as custom-painted rows, with summary chips above that cover only the rows
 * now loaded. The controller supplies the StockRow items, the scaffold calls back into _paintRow
 * for each row, and the changed signal rebuilds the summary. Whether a row is out of stock or low
 * is asked of StockRow itself, by both the summary and the painting, so the two follow the same
 * rule.
 */
#include "pos/screens/modules/stock_query_view.h"

#include "core/api/api_paths.h"
#include "core/util/money.h"
#include "pos/screens/modules/module_list_scaffold.h"
#include "pos/screens/modules/module_page.h"
#include "pos/screens/modules/module_row_paint.h"
#include "ui/tokens/vorn_theme.h"

#include <QLabel>
#include <QPainter>

using namespace module_paint;

namespace {

// A chip of the summary: text in its colour on that colour at 10 %.
QString chipHtml(const QString &text, const QColor &colour)
{
    // The background needs HexArgb because the default name() drops the alpha and would give the
    // full colour. The text is escaped since the result is HTML, and the three-argument arg()
    // fills all places in one pass, so a %1 inside the text stays as it is.
    return QStringLiteral("<span style=\"color:%1; background:%2; font-weight:600;\">&nbsp;%3&nbsp;</span>")
        .arg(colour.name(), withOpacity(colour, 0.10).name(QColor::HexArgb), text.toHtmlEscaped());
}

} // namespace

StockQueryView::StockQueryView(VornApiClient *api, QWidget *parent)
    : VornStackedPage(parent)
    , _controller(
          new ModuleListController<StockRow>(ModuleListApi<StockRow>(api, &StockRow::fromJson, ApiPaths::stock), this))
    , _summary(module_page::summaryLabel())
{
    setObjectName(QStringLiteral("stockQueryView"));
    ModuleListScaffold::Spec spec;
    spec.title = QStringLiteral("库存查询");
    spec.subtitle = QStringLiteral("实时库存");
    spec.breadcrumbs = {QStringLiteral("首页"), QStringLiteral("库存查询")};
    spec.actions = {makeBackButton(nullptr)};
    spec.searchHint = QStringLiteral("搜索商品名称 / 编码");
    spec.emptyTitle = QStringLiteral("暂无库存记录");
    spec.emptyDescription = QStringLiteral("先通过采购入库或期初建账录入库存");
    spec.emptyIcon = QStringLiteral("box");
    spec.rowHeight = 60;
    spec.paintRow = [this](QPainter *p, const QRect &r, int row) { _paintRow(p, r, row); };
    spec.summary = _summary;
    _scaffold = new ModuleListScaffold(_controller, spec, this);
    module_page::fill(this, _scaffold);
    connect(_controller, &ModuleListBase::changed, this,
            [this] { _summary->setText(summaryText(_controller->items())); });
}

StockQueryView::~StockQueryView()
{
    // The controller is a child of this page and is deleted only later, by QObject's destructor.
    _controller->dispose();
}

QString StockQueryView::summaryText(const QList<StockRow> &rows)
{
    const VornTheme &t = *VornTheme::installed();
    double total = 0;
    int restock = 0;
    for (const StockRow &s : rows) {
        total += s.quantity;
        // A row that is both low and out counts once. Quantities 12, 3 (low) and 0 (out) give a
        // total of 15 and 2 to restock.
        if (s.isLow() || s.isOut())
            ++restock;
    }
    // The first two chips appear even for an empty list, as zeros. The total is rounded to whole
    // pieces, so 2.5 + 1.25 shows as 4.
    QString html = chipHtml(QStringLiteral("当前页 %1 条").arg(rows.size()), t.base.primary) + QStringLiteral("　") +
                   chipHtml(QStringLiteral("合计 %1 件").arg(QString::number(total, 'f', 0)), t.semantic.info);
    if (restock > 0)
        html += QStringLiteral("　") + chipHtml(QStringLiteral("%1 项需补货").arg(restock), t.semantic.warning);
    return html;
}

void StockQueryView::_paintRow(QPainter *p, const QRect &r, int row) const
{
    if (row >= _controller->count())
        return;
    const StockRow &s = _controller->items()[row];
    const VornTheme &t = *VornTheme::installed();
    const VornSemanticColors &sem = t.semantic;
    int x = 0;
    QColor amount = t.base.onSurface;
    // Out of stock is tested before low, so a row that meets both conditions gets the danger look.
    if (s.isOut()) {
        x = badge(p, r, QStringLiteral("cartOff"), sem.dangerBg, sem.danger);
        amount = sem.danger;
    } else if (s.isLow()) {
        x = badge(p, r, QStringLiteral("warning"), sem.warningBg, sem.warning);
        amount = sem.warning;
    } else {
        x = badge(p, r, QStringLiteral("box"), sem.infoBg, sem.info);
    }
    // The 200 is the two 100-pixel columns at the right edge, price and then quantity; the 8 keeps
    // the name clear of them. Changing a column width means changing this too.
    const int width = r.right() - 200 - x - 8;
    text(p, QRect(x, r.top() + 10, width, 20), s.name, rowFont(13, 500), t.base.onSurface);
    QStringList second;
    for (const QString &part : {s.sku, s.warehouseName}) {
        // Blank parts are skipped, so no separator is left hanging when the code or the warehouse
        // is missing.
        if (!part.isEmpty())
            second << part;
    }
    text(p, QRect(x, r.top() + 32, width, 18), second.join(QStringLiteral(" · ")), rowFont(11), sem.textFaint);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    text(p, QRect(r.right() - 200, r.top(), 100, r.height()), moneyText(s.salePrice), money(13, 400), sem.textMuted,
         right);
    text(p, QRect(r.right() - 100, r.top(), 100, r.height()), quantity(s.quantity), money(15, 700), amount, right);
}
