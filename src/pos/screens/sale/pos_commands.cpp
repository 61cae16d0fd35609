/*
 * Holds one table of commands and makes one action from each row. The table is built on first use;
 * the constructor turns its rows into actions on the host widget, and the hint and the tooltips
 * are put together from the same rows. Enabling is separate: setEnabledWhen() only stores a rule
 * and sync() evaluates the stored rules, so the owner has to call sync() after any change that a
 * rule looks at.
 */
#include "pos/screens/sale/pos_commands.h"

#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_theme.h"

#include <QAction>
#include <QWidget>
#include <QWidgetAction>

namespace {

using Id = PosCommands::Id;
using Spec = PosCommands::Spec;

// The order of the rows is visible, because hintText() and the menu in PosHome both walk the table
// from the top. Each Id needs exactly one row: spec() has no answer for a missing one, and a
// second one would replace the first one's action in the map.
QList<Spec> makeTable()
{
    QList<Spec> table;
    const auto add = [&table](Spec spec) { table << std::move(spec); };

    Spec member{Id::member, QStringLiteral("member"), QStringLiteral("选择会员"), QKeySequence(Qt::Key_F2)};
    member.icon = QStringLiteral("personAdd");
    add(member);
    Spec adjust{Id::adjust, QStringLiteral("adjust"), QStringLiteral("整单优惠"), QKeySequence(Qt::Key_F3)};
    adjust.icon = QStringLiteral("percent");
    add(adjust);
    Spec hold{Id::hold, QStringLiteral("hold"), QStringLiteral("挂单"), QKeySequence(Qt::Key_F4)};
    hold.autoRepeat = false;
    hold.hint = QStringLiteral("挂单");
    add(hold);
    Spec holds{Id::holds, QStringLiteral("holds"), QStringLiteral("取回挂单"), QKeySequence(Qt::Key_F7)};
    holds.icon = QStringLiteral("pause");
    holds.hint = QStringLiteral("取单");
    add(holds);
    Spec checkout{Id::checkout, QStringLiteral("checkout"), QStringLiteral("结算"), QKeySequence(Qt::Key_F8)};
    checkout.autoRepeat = false;
    checkout.hint = QStringLiteral("结算");
    add(checkout);
    Spec drawer{Id::drawer, QStringLiteral("drawer"), QStringLiteral("开钱箱"), QKeySequence(Qt::Key_F10)};
    drawer.autoRepeat = false;
    add(drawer);
    Spec reprint{Id::reprint, QStringLiteral("reprint"), QStringLiteral("补打上一单"), QKeySequence(Qt::Key_F11)};
    reprint.autoRepeat = false;
    add(reprint);
    Spec shift{Id::shift, QStringLiteral("shift"), QStringLiteral("交接班"), QKeySequence(Qt::CTRL | Qt::Key_1)};
    shift.icon = QStringLiteral("swap");
    shift.autoRepeat = false;
    add(shift);
    // No key is given here, so the constructor sets no shortcut and the tooltip gets no key in
    // brackets.
    Spec pending{Id::pendingPayments, QStringLiteral("pending_payments"), QStringLiteral("待处理收款")};
    pending.icon = QStringLiteral("payments");
    pending.iconSize = 20;
    pending.toolTip = QStringLiteral("已收款但没有出单的钱");
    add(pending);
    Spec signOut{Id::signOut, QStringLiteral("sign_out"), QStringLiteral("退出登录")};
    signOut.icon = QStringLiteral("logout");
    add(signOut);

    // The menu: the back-office lists first, then the entries with a second line.
    const auto entry = [](Id id, const char *name, QString text, QString detail = {}, QKeySequence key = {}) {
        Spec spec{id, QString::fromLatin1(name), std::move(text), std::move(key)};
        // This flag makes the constructor create a QWidgetAction, which the menu needs in order to
        // show a row widget of its own.
        spec.inMenu = true;
        spec.detail = std::move(detail);
        return spec;
    };
    add(entry(Id::stock, "stock", QStringLiteral("库存查询")));
    add(entry(Id::customers, "customer", QStringLiteral("客户管理")));
    add(entry(Id::products, "product", QStringLiteral("商品管理")));
    add(entry(Id::purchases, "purchase", QStringLiteral("采购管理")));
    add(entry(Id::returns, "return", QStringLiteral("销售退货"), QStringLiteral("退款成功后语音播报金额"),
              QKeySequence(Qt::Key_F9)));
    add(entry(Id::printSettings, "print_settings", QStringLiteral("打印与钱箱"),
              QStringLiteral("小票机 IP、纸宽、开钱箱")));
    Spec display = entry(Id::customerDisplay, "customer_display", QStringLiteral("打开顾客副屏"),
                         QStringLiteral("把订单和收款码显示给顾客"), QKeySequence(Qt::Key_F12));
    // Set before add(), because the table keeps its own copy of the row.
    display.autoRepeat = false;
    add(display);
    add(entry(Id::displaySettings, "customer_display_settings", QStringLiteral("顾客屏设置"),
              QStringLiteral("广告图、欢迎语、副屏显示器")));
    add(entry(Id::fullScreen, "full_screen", QStringLiteral("全屏显示"),
              QStringLiteral("收银台占满整个屏幕，下次启动保持；再点一次退出")));
    return table;
}

// The tooltip names the key, so the cashier learns it from the button.
QString toolTipOf(const Spec &spec)
{
    // The checkout row gives "结算 (F8)"; the pending payments row has its own tooltip and no key,
    // so that text stands alone.
    const QString tip = spec.toolTip.isEmpty() ? spec.text : spec.toolTip;
    return spec.key.isEmpty() ? tip : tip + QStringLiteral(" (") + PosCommands::keyText(spec.key) + QLatin1Char(')');
}

} // namespace

const QList<Spec> &PosCommands::table()
{
    // Made once and constant afterwards, so the references handed out by table() and spec() stay
    // valid while the program runs.
    static const QList<Spec> table = makeTable();
    return table;
}

const Spec &PosCommands::spec(Id id)
{
    for (const Spec &spec : table()) {
        if (spec.id == id)
            return spec;
    }
    // Getting here is undefined behaviour, so a value added to the enum must get its row in
    // makeTable() too.
    Q_UNREACHABLE();
}

QString PosCommands::keyText(const QKeySequence &key)
{
    return key.toString(QKeySequence::NativeText);
}

// A row with a hint word should also have a key, or its part would start with a blank.
QString PosCommands::hintText()
{
    QStringList parts;
    for (const Spec &spec : table()) {
        if (!spec.hint.isEmpty())
            parts << keyText(spec.key) + QLatin1Char(' ') + spec.hint;
    }
    return parts.join(QStringLiteral(" · "));
}

PosCommands::PosCommands(QWidget *host)
    : QObject(host)
{
    // The theme has to be installed before the first PosCommands is made, as the pointer is
    // dereferenced here. The ink is read once, so the icons keep this colour.
    const QColor ink = VornTheme::installed()->base.onSurfaceVariant;
    for (const Spec &spec : table()) {
        // A menu entry draws its own row of two lines.
        QAction *action = spec.inMenu ? new QWidgetAction(this) : new QAction(this);
        action->setObjectName(QStringLiteral("command_") + spec.name);
        action->setText(spec.text);
        action->setToolTip(toolTipOf(spec));
        if (!spec.icon.isEmpty())
            action->setIcon(VornIcons::icon(spec.icon, ink, spec.iconSize));
        if (!spec.key.isEmpty()) {
            action->setShortcut(spec.key);
            // Text fields take no function keys, so these work from the search fields too.
            action->setShortcutContext(Qt::WindowShortcut);
            action->setAutoRepeat(spec.autoRepeat);
        }
        // A shortcut works only while its action belongs to a widget. Adding it to the host gives
        // a key even to commands without a button, such as the cash drawer's F10.
        host->addAction(action);
        _actions.insert(spec.id, action);
    }
}

// Nothing is evaluated here, and a second rule for the same id replaces the first. Whatever the
// rule captures must live as long as sync() may be called.
void PosCommands::setEnabledWhen(Id id, std::function<bool()> rule)
{
    _rules.insert(id, std::move(rule));
}

void PosCommands::sync()
{
    // Actions without a stored rule are not touched and stay enabled. An empty function counts as
    // enabled, since calling it would throw.
    for (auto it = _rules.cbegin(); it != _rules.cend(); ++it)
        _actions.value(it.key())->setEnabled(!it.value() || it.value()());
}
