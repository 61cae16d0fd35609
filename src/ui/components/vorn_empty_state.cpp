/*
 * Shows a centred icon, title, optional description and optional button, and thins them out as the
 * height shrinks. metricsFor() turns the height and the compact flag into one set of sizes, and
 * _apply() puts that set on the widgets. The constructor, setUnbounded() and each resize go
 * through this same pair, so the look depends only on the current inputs.
 */
#include "ui/components/vorn_empty_state.h"

#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

// The first match wins, so the order of the tests matters. A height of 250 takes the under-300 set
// even when compact is set; 350 takes the compact set if the flag is on and the under-380 set if
// not. Without a height only the flag decides.
VornEmptyState::Metrics VornEmptyState::metricsFor(std::optional<int> height, bool compact)
{
    if (height && *height < 120)
        return {4, 12, 0, 0, 0, false, 8, true};
    if (height && *height < 170)
        return {8, 20, 0, 0, 0, false, 8, true};
    if (height && *height < 300)
        return {12, 20, 36, 16, 4, false, 12, false};
    if (compact)
        return {20, 20, 48, 22, 12, true, 16, false};
    if (height && *height < 380)
        return {20, 20, 64, 28, 16, true, 16, false};
    return {56, 20, 64, 28, 16, true, 16, false};
}

VornEmptyState::VornEmptyState(const QString &title, const std::optional<QString> &description, const QString &icon,
                               const std::optional<QString> &actionLabel, std::function<void()> onAction, bool compact,
                               QWidget *parent)
    : QWidget(parent)
    , _compact(compact)
    , _iconName(icon)
    , _layout(new QVBoxLayout(this))
    , _icon(new QLabel(this))
    , _title(new QLabel(title, this))
    , _description(new QLabel(description.value_or(QString()), this))
{
    setObjectName(QStringLiteral("vornEmptyState"));
    const VornSemanticColors &sem = VornSemanticColors::of(this);
    const VornTheme *theme = VornTheme::installed();

    _icon->setObjectName(QStringLiteral("vornEmptyIcon"));
    _icon->setAlignment(Qt::AlignCenter);
    _title->setObjectName(QStringLiteral("vornEmptyTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    _title->setFont(VornText::titleSmall().font);
    _title->setStyleSheet(QStringLiteral("color:%1;").arg(theme->base.onSurface.name()));
    _description->setObjectName(QStringLiteral("vornEmptyDescription"));
    _description->setAlignment(Qt::AlignCenter);
    _description->setWordWrap(true);
    _description->setMaximumWidth(360);
    _description->setFont(VornText::bodySmall().font);
    _description->setStyleSheet(QStringLiteral("color:%1;").arg(sem.textMuted.name()));
    // Remembers whether a description was given, because _apply() switches the label's visibility
    // with the height and must not reveal an empty one.
    _description->setProperty("vornHasText", description.has_value());

    // This stretch and the equal one at the end centre the content vertically.
    _layout->addStretch(1);
    _layout->addWidget(_icon, 0, Qt::AlignHCenter);
    _layout->addWidget(_title, 0, Qt::AlignHCenter);
    _layout->addSpacing(4);
    // Centred by stretches, not by an alignment: an aligned item is given the height its text
    // needs at the whole row's width, and a wrapped description then loses its second line.
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->addStretch(1);
    descriptionRow->addWidget(_description);
    descriptionRow->addStretch(1);
    _layout->addLayout(descriptionRow);
    // A label without a callback, or the reverse, gives no button.
    if (actionLabel && onAction) {
        _action = new QPushButton(VornIcons::icon(QStringLiteral("add"), VornTheme::installed()->base.onPrimary, 18),
                                  *actionLabel, this);
        _action->setObjectName(QStringLiteral("vornEmptyAction"));
        _action->setProperty("vornVariant", QStringLiteral("filled"));
        connect(_action, &QPushButton::clicked, this, std::move(onAction));
        // Kept in a member so that _apply() can resize the gap; the 16 only lasts until the call
        // at the end of the constructor.
        _actionGap = new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
        _layout->addItem(_actionGap);
        _layout->addWidget(_action, 0, Qt::AlignHCenter);
    }
    _layout->addStretch(1);
    _apply(metricsFor(std::nullopt, _compact));
}

void VornEmptyState::setUnbounded(bool unbounded)
{
    _unbounded = unbounded;
    // Unbounded means the widget's own height is ignored, here and on later resizes.
    _apply(metricsFor(_unbounded ? std::nullopt : std::optional<int>(height()), _compact));
}

QSize VornEmptyState::sizeHint() const
{
    return QWidget::sizeHint();
}

QSize VornEmptyState::minimumSizeHint() const
{
    // Lets a parent layout squeeze the widget below its content's minimum, which is how the
    // smaller sets come into play.
    return {0, 0};
}

void VornEmptyState::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _apply(metricsFor(_unbounded ? std::nullopt : std::optional<int>(event->size().height()), _compact));
}

void VornEmptyState::_apply(const Metrics &m)
{
    // Skips redrawing while a resize stays within one set. The property marks the first run, which
    // must go through even if the set equals the initial _metrics.
    if (m == _metrics && _icon->property("vornApplied").toBool())
        return;
    _metrics = m;
    _icon->setProperty("vornApplied", true);
    _layout->setContentsMargins(m.horizontalPadding, m.verticalPadding, m.horizontalPadding, m.verticalPadding);
    if (m.circle > 0) {
        const qreal dpr = devicePixelRatioF();
        // The pixmap is sized in device pixels but painted in logical ones: a circle of 36 at a
        // ratio of 1.5 gives 54 pixels a side.
        QPixmap circle(qRound(m.circle * dpr), qRound(m.circle * dpr));
        circle.fill(Qt::transparent);
        circle.setDevicePixelRatio(dpr);
        QPainter p(&circle);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const VornSemanticColors &sem = VornSemanticColors::of(this);
        p.setBrush(withOpacity(sem.border, 0.45));
        p.drawEllipse(QRectF(0, 0, m.circle, m.circle));
        // Centres the icon in its circle: 64 and 28 leave 18 on each side.
        const int inset = (m.circle - m.iconSize) / 2;
        p.drawPixmap(inset, inset, VornIcons::pixmap(_iconName, sem.textFaint, m.iconSize, dpr));
        p.end();
        _icon->setPixmap(circle);
        // The gap is part of the label's height, with the picture aligned to the top, so it
        // disappears together with a hidden icon.
        _icon->setFixedSize(m.circle, m.circle + m.gapUnderIcon);
        _icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    _icon->setVisible(m.circle > 0);
    _description->setVisible(m.description && _description->property("vornHasText").toBool());
    if (_action) {
        _actionGap->changeSize(0, m.gapBeforeAction, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // A layout does not notice a spacer's changeSize() until it is invalidated.
        _layout->invalidate();
        _action->setProperty("vornDensity", m.compactAction ? QStringLiteral("compact") : QString());
        // Style sheet rules that select on a property are not re-evaluated when it changes, so the
        // button is polished again.
        _action->style()->unpolish(_action);
        _action->style()->polish(_action);
    }
}
