#include "ui/tokens/vorn_theme.h"

#include "ui/tokens/vorn_text.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>

#include <memory>

namespace {

// Owns the theme in force and is empty until the first install(). Each install() replaces the
// object, so pointers and references into the old one end there.
std::unique_ptr<VornTheme> g_installed;

// Writes a colour with its alpha for the style sheet, where QColor::name() would drop it. The
// light theme's text colour at 0.12 becomes "rgba(36,40,46,0.120)".
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// Metrics and hints the palette cannot carry.
class VornStyle final : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps.
    VornStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // The 8 px scroll bar extent matches the width and height the style sheet gives
        // QScrollBar; change them together.
        switch (metric) {
        case PM_ScrollBarExtent: return 8;
        case PM_ButtonIconSize:
        case PM_SmallIconSize: return 18;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    // A combo box that already has a QStyledItemDelegate keeps it, so a delegate set by a page
    // survives and polishing the same widget again adds nothing. The new delegate is a child of
    // the combo box and goes away with it. The using declaration after this method keeps the other
    // polish overloads visible, which this override would otherwise hide.
    void polish(QWidget *widget) override
    {
        // The default delegate of a combo box's list ignores the style sheet's item rules.
        if (auto *combo = qobject_cast<QComboBox *>(widget);
            combo && !qobject_cast<QStyledItemDelegate *>(combo->itemDelegate()))
            combo->setItemDelegate(new QStyledItemDelegate(combo));
        QProxyStyle::polish(widget);
    }
    using QProxyStyle::polish;

    // The check box's box and tick, drawn here rather than from an image in the style sheet: an
    // image there loads Qt's SVG plug-ins while the login screen is first laid out.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Every other element goes to Fusion, as does the check box while no theme is installed,
        // since the colours below come from that theme.
        if (element != PE_IndicatorCheckBox || !g_installed) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const VornBaseColors &base = g_installed->base;
        const bool checked = option->state & State_On;
        const bool enabled = option->state & State_Enabled;
        const QColor disabled = withOpacity(base.onSurface, 0.12);
        // Disabled outranks checked: a ticked but disabled box gets the faint edge, not the brand
        // colour.
        const QColor edge = !enabled ? disabled : checked ? base.primary : base.onSurfaceVariant;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // 16 px with a 2 px border and 4 px corners, as the rest of the kit.
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        // The pen is centred on its path, hence the 1 px inset above. In a 16 px rectangle the
        // path runs from 1 to 15 and the stroke covers 0 to 2 and 14 to 16, so nothing spills
        // outside. The radius of 3 on the path likewise gives 4 at the outer edge.
        painter->setPen(QPen(edge, 2));
        painter->setBrush(checked ? (enabled ? base.primary : disabled) : QColor(Qt::transparent));
        painter->drawRoundedRect(box, 3, 3);
        if (checked) {
            const QRectF r = option->rect;
            // The tick is laid out on a 16-unit grid and scaled by the width. At 16 px one unit is
            // 1 px and the stroke is 2 px wide; at 24 px one unit is 1.5 px and the stroke 3 px.
            // The points assume a square indicator, as the style sheet's 16 by 16 px makes it.
            const qreal u = r.width() / 16.0;
            QPainterPath tick;
            tick.moveTo(r.left() + 3.5 * u, r.top() + 8.5 * u);
            tick.lineTo(r.left() + 6.5 * u, r.top() + 11.5 * u);
            tick.lineTo(r.left() + 12.5 * u, r.top() + 4.5 * u);
            painter->setPen(QPen(base.onPrimary, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // drawPath also fills with the current brush, and an open path is closed for filling;
            // without this the tick would be painted as a solid triangle in the brush of the box.
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        }
        // Gives the painter back with the pen, brush and render hint it came with, as the caller
        // goes on painting with it.
        painter->restore();
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // The delay is in milliseconds. The opacity runs from 0 to 255, so 242 is about 0.95, the
        // same as the alpha of the tooltip token.
        switch (hint) {
        case SH_ToolTip_WakeUpDelay: return 500;
        case SH_ToolTipLabel_Opacity: return 242;
        default: return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }
};

} // namespace

VornTheme VornTheme::light()
{
    return _build(Brightness::light);
}

VornTheme VornTheme::dark()
{
    return _build(Brightness::dark);
}

// Fills in every base colour for one brightness and adds the matching semantic set. A colour added
// to VornBaseColors needs a value in both branches or in the shared part; a QColor left unset is
// invalid, and its name() would still put black into the style sheet.
VornTheme VornTheme::_build(Brightness brightness)
{
    VornTheme t;
    t.brightness = brightness;
    const QColor white(0xFFFFFFFF);
    VornBaseColors &b = t.base;
    // The brand and secondary colours and the white on them are the same in both themes. Where the
    // brand colour has to be read as text on a surface, brandText() adapts it instead.
    b.primary = QColor(0xFF0E7C6B);
    b.onPrimary = white;
    b.secondary = QColor(0xFF2563EB);
    b.onSecondary = white;
    if (brightness == Brightness::light) {
        b.error = QColor(0xFFC62828);
        b.surface = white;
        b.onSurface = QColor(0xFF24282E);
        b.onSurfaceVariant = QColor(0xFF6B7480);
        b.primaryContainer = QColor(0xFFE6F4F1);
        b.onPrimaryContainer = QColor(0xFF08574C);
        b.secondaryContainer = QColor(0xFFEFF4FF);
        b.onSecondaryContainer = QColor(0xFF2563EB);
        b.errorContainer = QColor(0xFFFDECEC);
        b.onErrorContainer = QColor(0xFFC62828);
        b.surfaceContainerLowest = white;
        b.surfaceContainerLow = QColor(0xFFF8FAFB);
        b.surfaceContainer = QColor(0xFFFCFCFD);
        b.surfaceContainerHigh = QColor(0xFFF1F3F6);
        b.surfaceContainerHighest = QColor(0xFFE4E8ED);
        // Both outlines share one value here and in the dark branch, so borders drawn with either
        // look alike.
        b.outline = b.outlineVariant = QColor(0xFFE4E8ED);
        b.inverseSurface = QColor(0xFF24282E);
        b.onInverseSurface = white;
        b.pageBackground = QColor(0xFFF8FAFB);
        t.semantic = VornSemanticColors::light();
    } else {
        // The dark error colour is a light red meant for text and edges; the filled danger button
        // takes its own deeper red from the token table.
        b.error = QColor(0xFFF87171);
        b.surface = QColor(0xFF16191D);
        b.onSurface = QColor(0xFFF1F3F6);
        b.onSurfaceVariant = QColor(0xFF9AA3AF);
        b.primaryContainer = QColor(0xFF08574C);
        b.onPrimaryContainer = QColor(0xFFF1F3F6);
        b.secondaryContainer = QColor(0xFF272C33);
        b.onSecondaryContainer = QColor(0xFFF1F3F6);
        b.errorContainer = QColor(0xFF37191A);
        b.onErrorContainer = QColor(0xFFF87171);
        b.surfaceContainerLowest = b.surfaceContainerLow = QColor(0xFF16191D);
        b.surfaceContainer = QColor(0xFF1E2228);
        b.surfaceContainerHigh = b.surfaceContainerHighest = QColor(0xFF272C33);
        b.outline = b.outlineVariant = QColor(0xFF333940);
        b.inverseSurface = QColor(0xFFF1F3F6);
        b.onInverseSurface = QColor(0xFF16191D);
        b.pageBackground = QColor(0xFF16191D);
        t.semantic = VornSemanticColors::dark();
    }
    b.onError = white;
    return t;
}

// Maps the theme to Qt's palette roles, for whatever is painted from the palette rather than from
// the style sheet. Setting a role without naming a group sets it for the active, inactive and
// disabled states alike.
QPalette VornTheme::palette() const
{
    QPalette p;
    p.setColor(QPalette::Window, base.pageBackground);
    p.setColor(QPalette::WindowText, base.onSurface);
    // The same two colours as the inputFill token, so a field looks alike whether the palette or
    // the style sheet paints it.
    p.setColor(QPalette::Base, brightness == Brightness::light ? QColor(Qt::white) : QColor(0xFF16191D));
    p.setColor(QPalette::AlternateBase, base.surfaceContainerLow);
    p.setColor(QPalette::Text, base.onSurface);
    p.setColor(QPalette::PlaceholderText, QColor(0xFF9AA3AF));
    p.setColor(QPalette::Button, base.surface);
    p.setColor(QPalette::ButtonText, base.onSurface);
    p.setColor(QPalette::BrightText, base.onPrimary);
    p.setColor(QPalette::Highlight, base.primary);
    p.setColor(QPalette::HighlightedText, base.onPrimary);
    p.setColor(QPalette::Link, base.primary);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF24282E));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Light, base.surface);
    p.setColor(QPalette::Midlight, base.surfaceContainerHigh);
    p.setColor(QPalette::Mid, semantic.borderStrong);
    p.setColor(QPalette::Dark, semantic.textFaint);
    p.setColor(QPalette::Shadow, withOpacity(QColor(0xFF16191D), 0.08));
    const QColor disabledText = withOpacity(base.onSurface, 0.38);
    // Has to come after the plain setColor calls for these roles, which also write the disabled
    // group and would undo it.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// The brand colour for use as text or a thin line on a surface, as in text buttons and focus
// rings. Fills keep base.primary.
QColor VornTheme::brandText() const
{
    // The brand green reads 3.5:1 on the dark surfaces; a lighter shade of it reaches 4.5:1.
    return brightness == Brightness::light ? base.primary : QColor(0xFF2DB39E);
}

QColor VornTheme::focusRing() const
{
    // Shares the text shade, so the ring stands out on dark surfaces as well.
    return brandText();
}

QColor VornTheme::focusRingOnFill() const
{
    // At least 3:1 against the brand fill and the surface around the button.
    return brightness == Brightness::light ? QColor(0xFF16191D) : base.onSurface;
}

// The values behind the style sheet's "@name" placeholders. A key must start with an ASCII letter
// and go on with ASCII letters and digits only, since substituteTokens() ends a name at anything
// else: a key with a hyphen or underscore would never be found. The two weights come from
// VornText::shownWeight(), so the table is right only once the font family has been installed.
QHash<QString, QString> VornTheme::tokens() const
{
    const bool light = brightness == Brightness::light;
    // name() gives "#rrggbb" without alpha, so translucent colours go through rgba() instead.
    // darker(112) divides the brightness by 1.12: the brand green's strongest channel drops from
    // 124 to about 111 for the hover shade.
    return {
        {QStringLiteral("surfaceContainerLow"), base.surfaceContainerLow.name()},
        {QStringLiteral("surfaceContainerHighest"), base.surfaceContainerHighest.name()},
        {QStringLiteral("surfaceContainer"), base.surfaceContainer.name()},
        {QStringLiteral("surface"), base.surface.name()},
        {QStringLiteral("pageBackground"), base.pageBackground.name()},
        {QStringLiteral("onSurfaceVariant"), base.onSurfaceVariant.name()},
        {QStringLiteral("onSurface"), base.onSurface.name()},
        {QStringLiteral("outline"), base.outline.name()},
        {QStringLiteral("primaryHover"), base.primary.darker(112).name()},
        {QStringLiteral("primaryContainer"), base.primaryContainer.name()},
        {QStringLiteral("primary"), base.primary.name()},
        {QStringLiteral("onPrimary"), base.onPrimary.name()},
        {QStringLiteral("brandText"), brandText().name()},
        {QStringLiteral("focusRing"), focusRing().name()},
        // On a filled button the brand ring would vanish into the fill: the text colour rings it.
        {QStringLiteral("focusRingOnFill"), focusRingOnFill().name()},
        {QStringLiteral("error"), base.error.name()},
        {QStringLiteral("onError"), base.onError.name()},
        // White on the dark theme's light red is unreadable; the confirming danger button keeps
        // the deeper red in both themes.
        {QStringLiteral("dangerFill"), QColor(0xFFC62828).name()},
        {QStringLiteral("dangerHover"), QColor(0xFFC62828).darker(112).name()},
        {QStringLiteral("hover"), base.surfaceContainerHigh.name()},
        {QStringLiteral("disabledFill"), rgba(withOpacity(base.onSurface, 0.12))},
        {QStringLiteral("disabledText"), rgba(withOpacity(base.onSurface, 0.38))},
        {QStringLiteral("inputFill"), light ? QStringLiteral("#ffffff") : QStringLiteral("#16191d")},
        {QStringLiteral("placeholder"), QStringLiteral("#9aa3af")},
        {QStringLiteral("thumb"), light ? QStringLiteral("#cdd3db") : QStringLiteral("#4a525c")},
        {QStringLiteral("heading"), light ? QStringLiteral("#f8fafb") : QStringLiteral("#272c33")},
        {QStringLiteral("tabIndicator"), light ? QStringLiteral("#0e7c6b") : QStringLiteral("#0a6558")},
        {QStringLiteral("chip"), light ? QStringLiteral("#f1f3f6") : QStringLiteral("#272c33")},
        {QStringLiteral("progressTrack"), light ? QStringLiteral("#e4e8ed") : base.outline.name()},
        {QStringLiteral("tooltip"), QStringLiteral("rgba(36,40,46,0.95)")},
        {QStringLiteral("onTooltip"), QStringLiteral("#ffffff")},
        {QStringLiteral("textMuted"), semantic.textMuted.name()},
        {QStringLiteral("textFaint"), semantic.textFaint.name()},
        {QStringLiteral("danger"), semantic.danger.name()},
        {QStringLiteral("dangerBg"), semantic.dangerBg.name()},
        {QStringLiteral("info"), semantic.info.name()},
        {QStringLiteral("infoBg"), semantic.infoBg.name()},
        {QStringLiteral("border"), semantic.border.name()},
        {QStringLiteral("borderStrong"), semantic.borderStrong.name()},
        {QStringLiteral("weightMedium"), QString::number(VornText::shownWeight(500))},
        {QStringLiteral("weightSemibold"), QString::number(VornText::shownWeight(600))},
        {QStringLiteral("comboArrow"), light ? QStringLiteral(":/vorn/icons/expand_more_light.svg")
                                             : QStringLiteral(":/vorn/icons/expand_more_dark.svg")},
    };
}

// Copies the sheet to the result, replacing each known "@name" by its value. In "color: @onError;
// }" the sign is at 7 and the name ends at 15: "color: " is copied, then the value, and the
// closing "; }" follows as the tail.
QString VornTheme::substituteTokens(const QString &css, const QHash<QString, QString> &tokens)
{
    // One pass over the sheet, each "@name" read whole: no token can eat the start of a longer one.
    // Scanned by hand: a regular expression here was compiled on the way to the first frame.
    const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    QString out;
    // A guess at the final length, a quarter above the source, to spare regrowing; a longer result
    // still fits, as the string grows by itself.
    out.reserve(css.size() + css.size() / 4);
    const QStringView text(css);
    // Everything before last is already in the result; the text from last up to the next
    // placeholder is still to be copied.
    qsizetype last = 0;
    for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', at)) {
        qsizetype end = at + 1;
        // A lone "@", or one followed by something other than a letter, is plain text. Only the
        // search moves on; last stays put, so the sign is copied with the text around it.
        if (end >= text.size() || !isLetter(text[end])) {
            at = end;
            continue;
        }
        // Takes the longest run of letters and digits, so "@primaryHover" is looked up under its
        // full name and not as "@primary" with "Hover" left over.
        while (end < text.size() && (isLetter(text[end]) || isDigit(text[end])))
            ++end;
        const QStringView name = text.mid(at + 1, end - at - 1);
        out += text.mid(last, at - last);
        const auto found = tokens.constFind(name.toString());
        // An unknown name is put back with its "@", so a misspelt token stays visible in the
        // finished sheet instead of turning into an empty value.
        out += found != tokens.cend() ? *found : text.mid(at, end - at).toString();
        // The search resumes in the source, not in the result, so a value that contained "@" would
        // not be expanded again.
        last = at = end;
    }
    // The rest after the last placeholder, or the whole sheet if it has none.
    out += text.mid(last);
    return out;
}

QString VornTheme::styleSheet() const
{
    const QString css = QStringLiteral(R"(
QToolTip { background: @tooltip; color: @onTooltip; border: none; border-radius: 6px; padding: 4px 8px; font-size: 12px; }
QPushButton { min-height: 48px; border-radius: 8px; padding: 0 15px; font-size: 15px; font-weight: @weightMedium;
  background: @surface; color: @onSurface; border: 1px solid @outline; outline: none; }
QPushButton:hover { background: @hover; }
QPushButton:focus { border: 2px solid @focusRing; padding: 0 14px; }
QPushButton:disabled { color: @disabledText; }
QPushButton[vornVariant="filled"] { background: @primary; color: @onPrimary; border: 2px solid @primary; }
QPushButton[vornVariant="filled"]:hover { background: @primaryHover; border-color: @primaryHover; }
QPushButton[vornVariant="filled"]:focus { border: 2px solid @focusRingOnFill; }
QPushButton[vornVariant="filled"]:disabled { background: @disabledFill; border-color: transparent; color: @disabledText; }
QPushButton[vornVariant="filled"][vornBusy="true"]:disabled { background: @primary; border-color: @primary; }
QPushButton[vornVariant="danger"] { background: @dangerFill; color: @onError; border: 2px solid @dangerFill; }
QPushButton[vornVariant="danger"]:hover { background: @dangerHover; border-color: @dangerHover; }
QPushButton[vornVariant="danger"]:focus { border: 2px solid @focusRingOnFill; }
QPushButton[vornVariant="danger"]:disabled { background: @disabledFill; border-color: transparent; color: @disabledText; }
QPushButton[vornVariant="text"] { background: transparent; border: 2px solid transparent; color: @brandText; padding: 0 10px; }
QPushButton[vornVariant="text"]:hover { background: @primaryContainer; }
QPushButton[vornVariant="text"]:focus { border: 2px solid @focusRing; }
QPushButton[vornVariant="text"]:disabled { color: @disabledText; }
QPushButton[vornDensity="compact"] { min-height: 32px; padding: 0 12px; }
QPushButton[vornDensity="small"] { min-height: 32px; font-size: 13px; }
QPushButton[vornRole="chip"] { min-height: 28px; padding: 2px 10px; border-radius: 6px; font-size: 12px; }
QToolButton[vornVariant="icon"] { min-width: 48px; min-height: 48px; border-radius: 8px; border: 2px solid transparent; background: transparent; }
QToolButton[vornVariant="icon"]:hover { background: @hover; }
QToolButton[vornVariant="icon"]:focus { border: 2px solid @focusRing; }
QToolButton[vornVariant="icon"][vornDensity="compact"] { min-width: 36px; min-height: 36px; border-radius: 6px; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
  background: @inputFill; color: @onSurface; border: 1px solid @outline; border-radius: 8px;
  padding: 14px 12px; font-size: 15px; selection-background-color: @primary; selection-color: @onPrimary; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {
  border: 2px solid @focusRing; padding: 13px 11px; }
QLineEdit[vornDensity="compact"] { padding: 7px 10px; font-size: 14px; }
QLineEdit[vornDensity="compact"]:focus { padding: 6px 9px; }
QLineEdit[vornError="true"] { border: 1px solid @error; }
QLineEdit[vornError="true"]:focus { border: 2px solid @error; }
QLineEdit:disabled, QComboBox:disabled { color: @disabledText; background: @surfaceContainerLow; }
QComboBox { padding-right: 36px; combobox-popup: 0; }
QComboBox:focus { padding-right: 35px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 32px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(@comboArrow); width: 16px; height: 16px; }
QComboBox QAbstractItemView { background: @surface; color: @onSurface; border: 1px solid @outline; padding: 4px;
  outline: none; selection-background-color: @primary; selection-color: @onPrimary; }
QComboBox QAbstractItemView::item { min-height: 36px; padding: 0 8px; border-radius: 6px; color: @onSurface; }
QComboBox QAbstractItemView::item:hover { background: @hover; color: @onSurface; }
QComboBox QAbstractItemView::item:selected { background: @primary; color: @onPrimary; }
QLabel[vornRole="fieldLabel"] { color: @onSurfaceVariant; font-size: 13px; }
QLabel[vornRole="fieldError"] { color: @error; font-size: 12px; }
QLabel[vornRole="muted"] { color: @textMuted; }
QLabel[vornRole="faint"] { color: @textFaint; }
QLabel[vornRole="dangerText"] { color: @danger; }
QLabel[vornRole="infoNote"] { background: @infoBg; color: @info; border-radius: 8px; padding: 10px 12px; font-size: 13px; }
QLabel[vornRole="dangerNote"] { background: @dangerBg; color: @danger; border-radius: 8px; padding: 10px 12px; font-size: 13px; }
QFrame[vornRole="divider"] { background: @border; border: none; min-height: 1px; max-height: 1px; }
QScrollArea[vornRole="transparent"], QWidget[vornRole="transparent"] { background: transparent; }
QWidget[vornRole="page"] { background: @pageBackground; }
QCheckBox { spacing: 8px; font-size: 15px; color: @onSurface; border: 2px solid transparent; border-radius: 6px; padding: 2px 4px; outline: none; }
QCheckBox:focus { border: 2px solid @focusRing; }
QCheckBox::indicator { width: 16px; height: 16px; }
QCheckBox:disabled { color: @disabledText; }
QDialog { background: @surfaceContainer; }
QDialog[vornSheet="true"] { border: 1px solid @outline; }
QFrame[vornRole="card"] { background: @surfaceContainer; border: 1px solid @outline; border-radius: 12px; }
QLabel[vornRole="chip"] { background: @chip; border: 1px solid @outline; border-radius: 6px; padding: 2px 6px; font-size: 12px; color: @onSurface; }
QHeaderView::section { background: @heading; color: @onSurfaceVariant; font-size: 13px; font-weight: @weightSemibold;
  border: none; border-bottom: 1px solid @outline; padding: 0 12px; min-height: 60px; }
QTableView { gridline-color: @outline; font-size: 15px; }
QTabBar::tab { color: @onSurfaceVariant; font-size: 14px; padding: 10px 16px; border: none; }
QTabBar::tab:selected { color: @primary; border-bottom: 2px solid @tabIndicator; }
QProgressBar { background: @progressTrack; border: none; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: @primary; border-radius: 2px; }
QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }
QScrollBar:horizontal { height: 8px; background: transparent; margin: 0; }
QScrollBar::handle { background: @thumb; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
    return substituteTokens(css, tokens());
}

// Makes a theme the application's own; calling it again switches to another. The QApplication must
// exist by then, as the font database, the style and the sheet all hang on it. The order of the
// steps matters.
void VornTheme::install(const VornTheme &theme)
{
    // Comes first: the default font and the weight tokens below are both worked out from what this
    // finds.
    VornText::installFontFamily();
    // Stored before the style is set, so the check box painting and VornSemanticColors::of()
    // already find the new theme when widgets are polished or repainted by the calls below.
    g_installed = std::make_unique<VornTheme>(theme);
    // QApplication takes ownership of the style.
    QApplication::setStyle(new VornStyle);
    QApplication::setPalette(theme.palette());
    // Only the font is passed on; the style's line-height factor has no place in a QFont and is
    // left to whoever lays out the text.
    QApplication::setFont(VornText::body().font);
    qApp->setStyleSheet(theme.styleSheet());
}

// Null before the first install(). The theme stays owned here, so callers must not delete it or
// keep the pointer past the next install().
const VornTheme *VornTheme::installed()
{
    return g_installed.get();
}
