/*
 * Shows the customers as a list page whose rows are painted by hand instead of being built from
 * widgets. The constructor wires a controller that fetches and holds the records to a scaffold
 * that displays them, and hands the scaffold callbacks for painting a row and finding its tooltip.
 * The controller's change signal rewrites the summary, and an activated row opens the detail
 * dialog. Painting and the tooltip test both go through nameLayout(), so the warning icon is hit
 * exactly where it was drawn.
 */
#include "pos/screens/modules/customer_list_view.h"

#include "core/api/api_paths.h"
#include "core/util/money.h"
#include "pos/screens/modules/module_detail_dialog.h"
#include "pos/screens/modules/module_list_scaffold.h"
#include "pos/screens/modules/module_page.h"
#include "pos/screens/modules/module_row_paint.h"
#include "ui/tokens/vorn_theme.h"

#include <QLabel>
#include <QPainter>

using namespace module_paint;

CustomerListView::CustomerListView(VornApiClient *api, QWidget *parent)
    : VornStackedPage(parent)
    , _controller(new ModuleListController<CustomerRow>(
          ModuleListApi<CustomerRow>(api, &CustomerRow::fromJson, ApiPaths::customers), this))
    , _summary(module_page::summaryLabel())
{
    setObjectName(QStringLiteral("customerListView"));
    ModuleListScaffold::Spec spec;
    spec.title = QStringLiteral("客户管理");
    spec.subtitle = QStringLiteral("客户与会员");
    spec.breadcrumbs = {QStringLiteral("首页"), QStringLiteral("客户管理")};
    spec.actions = {makeBackButton(nullptr)};
    spec.searchHint = QStringLiteral("搜索姓名 / 手机号 / 会员号");
    spec.emptyTitle = QStringLiteral("还没有客户");
    spec.emptyDescription = QStringLiteral("在老板端的客户管理里录入，或收银时新建");
    spec.emptyIcon = QStringLiteral("people");
    spec.rowHeight = 60;
    // Both callbacks get the same row rectangle from the list's delegate, so a position tested for
    // the tooltip is comparable with what _paintRow() drew.
    spec.paintRow = [this](QPainter *p, const QRect &r, int row) { _paintRow(p, r, row); };
    spec.rowToolTip = [this](const QRect &r, int row, const QPoint &pos) {
        const std::optional<QRect> icon = warningIconRect(r, row);
        return icon && icon->contains(pos) ? kOverLimitTip : QString();
    };
    spec.summary = _summary;
    // The scaffold keeps its own copy of spec and adopts the summary label into its toolbar, so
    // spec must be complete here. Its first refresh is queued, which leaves time for the
    // connections below.
    _scaffold = new ModuleListScaffold(_controller, spec, this);
    module_page::fill(this, _scaffold);
    connect(_controller, &ModuleListBase::changed, this,
            [this] { _summary->setText(summaryText(_controller->items())); });
    // ask() takes the name and lines by value, so the reference into items() need not stay valid
    // while the dialog is open and a refresh replaces the rows.
    connect(_scaffold, &ModuleListScaffold::rowActivated, this, [this](int row) {
        if (row < _controller->count()) {
            const CustomerRow &c = _controller->items()[row];
            ModuleDetailDialog::ask(this, c.name, detailLines(c));
        }
    });
}

CustomerListView::~CustomerListView()
{
    // Runs before the base destructor deletes the children: a scheduled search is cancelled and
    // the list signals stop, so the summary callback is not called during teardown.
    _controller->dispose();
}

QString CustomerListView::summaryText(const QList<CustomerRow> &rows)
{
    const VornSemanticColors &sem = VornTheme::installed()->semantic;
    QString text = module_page::span(QStringLiteral("当前页 %1 位").arg(rows.size()), sem.textMuted);
    // Credits are not netted against debts: three rows, two of them owing 30 and 12.5, give a
    // count of 3, 2 owing and a total of 42.5.
    int owing = 0;
    double total = 0;
    for (const CustomerRow &c : rows) {
        if (c.owes()) {
            ++owing;
            total += c.debt;
        }
    }
    if (owing > 0)
        text += QStringLiteral("　") +
                module_page::span(QStringLiteral("%1 位有欠款 · 合计 ").arg(owing) + moneyText(total), sem.danger, 600);
    return text;
}

QList<QPair<QString, QString>> CustomerListView::detailLines(const CustomerRow &c)
{
    QList<QPair<QString, QString>> lines = {
        {QStringLiteral("手机号"), c.phone.isEmpty() ? QStringLiteral("-") : c.phone},
        {QStringLiteral("会员号"), c.memberNo.isEmpty() ? QStringLiteral("-") : c.memberNo},
        {QStringLiteral("积分"), QString::number(c.points, 'f', 0)},
        {QStringLiteral("当前欠款"), moneyText(c.owes() ? c.debt : 0)},
    };
    // Money the shop holds for the customer is a balance, never a debt.
    if (c.hasCredit())
        lines << qMakePair(QStringLiteral("账户余额"), moneyText(-c.debt));
    // A limit of zero or less reads as unlimited, not as no credit granted.
    lines << qMakePair(QStringLiteral("授信额度"),
                       c.creditLimit > 0 ? moneyText(c.creditLimit) : QStringLiteral("无限制"));
    return lines;
}

namespace {

// The name's place in a row painted into r: after the avatar, leaving the amounts their column.
struct NameLayout {
    QFont font;
    QRect box;
    QString shown;
};

// The amounts' column at the right of a row.
constexpr int kAmountsWidth = 150;

NameLayout nameLayout(const QRect &r, const CustomerRow &c)
{
    // For r spanning x 16 to 383 the name starts at 16 + 29 + 12 = 57, since right() is the last
    // pixel inside, and gets 383 - 150 - 57 = 176 px.
    const int x = QRect(r.left(), r.top(), 30, 30).right() + 12; // after the 30 px avatar
    const int width = r.right() - kAmountsWidth - x;
    NameLayout l{rowFont(13, 500), QRect(x, r.top() + 10, width, 20), QString()};
    // The 24 px held back cover the icon's 6 px gap and 16 px width, so even an elided name keeps
    // its icon clear of the amounts.
    l.shown = QFontMetrics(l.font).elidedText(c.name, Qt::ElideRight, width - 24);
    return l;
}

QRect warningRect(const NameLayout &l)
{
    return {l.box.left() + QFontMetrics(l.font).horizontalAdvance(l.shown) + 6, l.box.top(), 16, 20};
}

} // namespace

std::optional<QRect> CustomerListView::warningIconRect(const QRect &rect, int row) const
{
    if (row < 0 || row >= _controller->count() || !_controller->items()[row].overLimit())
        return std::nullopt;
    return warningRect(nameLayout(rect, _controller->items()[row]));
}

void CustomerListView::_paintRow(QPainter *p, const QRect &r, int row) const
{
    if (row >= _controller->count())
        return;
    const CustomerRow &c = _controller->items()[row];
    const VornTheme &t = *VornTheme::installed();
    const VornSemanticColors &sem = t.semantic;
    // The avatar: the name's first character on a round badge.
    const QRect avatar(r.left(), r.center().y() - 15, 30, 30);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(sem.infoBg);
    p->drawEllipse(avatar);
    text(p, avatar, c.name.isEmpty() ? QStringLiteral("?") : c.name.left(1), rowFont(13, 600), sem.info,
         Qt::AlignCenter);
    p->restore();

    const int right = kAmountsWidth;
    const NameLayout name = nameLayout(r, c);
    const int x = name.box.left();
    const int width = name.box.width();
    text(p, name.box, name.shown, name.font, t.base.onSurface);
    if (c.overLimit())
        badge(p, warningRect(name), QStringLiteral("warning"), Qt::transparent, sem.danger, 16, 0);
    QStringList second;
    if (!c.phone.isEmpty())
        second << c.phone;
    if (!c.memberNo.isEmpty())
        second << QStringLiteral("会员 ") + c.memberNo;
    second << QString::number(c.points, 'f', 0) + QStringLiteral(" 积分");
    text(p, QRect(x, r.top() + 32, width, 18), second.join(QStringLiteral(" · ")), rowFont(11), sem.textFaint);

    // With r ending at x 383 this starts at 233, just after the name box, which ends at 232.
    const QRect amounts(r.right() - right, r.top(), right, r.height());
    // A debt with a limit takes two lines, level with the name and the contact line; without one
    // it is centred over the full row height. A customer with neither debt nor credit leaves the
    // column blank, even when a limit is set.
    if (c.owes()) {
        const bool limit = c.creditLimit > 0;
        const QRect top = limit ? QRect(amounts.left(), r.top() + 10, right, 20) : amounts;
        text(p, top, QStringLiteral("欠 ") + moneyText(c.debt), money(13, 700), sem.danger,
             Qt::AlignRight | Qt::AlignVCenter);
        if (limit)
            text(p, QRect(amounts.left(), r.top() + 32, right, 18),
                 QStringLiteral("额度 ") + QString::number(c.creditLimit, 'f', 0), rowFont(11), sem.textFaint,
                 Qt::AlignRight | Qt::AlignVCenter);
    } else if (c.hasCredit()) {
        text(p, amounts, QStringLiteral("余额 ") + moneyText(-c.debt), money(13, 600), sem.success,
             Qt::AlignRight | Qt::AlignVCenter);
    }
}
