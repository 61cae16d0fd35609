/*
 * Builds the form pieces and ties them to the style sheet through properties such as vornRole and
 * vornError, while VornSwitch paints itself from the installed theme. VornField shows either its
 * help or its error, whichever of setHelp() and setError() is called last. applyFieldErrors()
 * carries a server answer into a set of fields through setError(), and VornSwitchRow passes its
 * clicks on to the switch, which holds the on/off state.
 */
#include "ui/components/vorn_form.h"

#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Makes the style match its property selectors again, which a changed dynamic property does not
// trigger by itself.
void repolish(QWidget *w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

QString roleName(VornLabels::Role role)
{
    switch (role) {
    case VornLabels::Role::muted: return QStringLiteral("muted");
    case VornLabels::Role::faint: return QStringLiteral("faint");
    case VornLabels::Role::danger: return QStringLiteral("dangerText");
    case VornLabels::Role::infoNote: return QStringLiteral("infoNote");
    case VornLabels::Role::dangerNote: return QStringLiteral("dangerNote");
    }
    // Only a value outside the enum gets here. With no default case above, the compiler can warn
    // when a new role is left out.
    return QStringLiteral("muted");
}

} // namespace

QLabel *VornLabels::make(const QString &text, Role role, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setProperty("vornRole", roleName(role));
    l->setWordWrap(true);
    // The two note roles keep the label's normal font.
    if (role == Role::muted || role == Role::faint || role == Role::danger)
        l->setFont(VornText::caption().font);
    return l;
}

VornField::VornField(const QString &label, QWidget *input, QWidget *parent, QWidget *trailing)
    : QWidget(parent)
    , _input(input)
    , _label(new QLabel(label, this))
    , _error(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _label->setProperty("vornRole", QStringLiteral("fieldLabel"));
    // With a buddy set, an & in the label text becomes a shortcut that moves the focus to the
    // input.
    _label->setBuddy(input);
    column->addWidget(_label);
    if (trailing) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // The input stays right under its label, level with a neighbouring field's, even where
        // the trailing button is the taller of the two.
        row->addWidget(input, 1, Qt::AlignTop);
        row->addWidget(trailing);
        column->addLayout(row);
    } else {
        column->addWidget(input);
    }
    _error->setProperty("vornRole", QStringLiteral("fieldError"));
    _error->setWordWrap(true);
    _error->hide();
    column->addWidget(_error);
}

QLabel *VornField::helpLabel()
{
    if (!_help) {
        _help = VornLabels::muted(QString(), this);
        _help->setObjectName(QStringLiteral("fieldHelp"));
        _help->hide();
        // Above the error, as the help text reads before it.
        auto *column = static_cast<QVBoxLayout *>(layout());
        // The label and the input row hold indexes 0 and 1, so the help takes 2 and the error
        // moves down to 3.
        column->insertWidget(column->indexOf(_error), _help);
    }
    return _help;
}

void VornField::setHelp(const QString &text)
{
    // Clearing the help of a field that never had one must not create the label.
    if (text.isEmpty() && !_help)
        return;
    helpLabel()->setText(text);
    // isHidden() reads the error label's own flag. isVisible() would also be false while the form
    // is not yet on screen, and both lines could then show together.
    _help->setVisible(!text.isEmpty() && _error->isHidden());
}

void VornField::setError(const QString &message)
{
    _error->setText(message);
    _error->setVisible(!message.isEmpty());
    // Clearing the error brings the help back, but only if it has text, so no empty line takes up
    // space.
    if (_help)
        _help->setVisible(message.isEmpty() && !_help->text().isEmpty());
    _input->setProperty("vornError", !message.isEmpty());
    repolish(_input);
}

QString VornField::error() const
{
    return _error->isHidden() ? QString() : _error->text();
}

VornSwitch::VornSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize VornSwitch::sizeHint() const
{
    return {44, 28};
}

void VornSwitch::paintEvent(QPaintEvent *)
{
    const VornTheme *theme = VornTheme::installed();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted 44 × 28 the track is 38 × 18, which leaves a margin for the focus ring.
    const QRectF track = QRectF(rect()).adjusted(3, 5, -3, -5);
    if (hasFocus()) {
        p.setPen(QPen(theme->focusRing(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1, height() / 2.0 - 1);
    }
    QColor fill = isChecked() ? theme->base.primary : theme->semantic.borderStrong;
    if (!isEnabled())
        fill = withOpacity(fill, 0.38);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The thumb sits 2 inside the track: 18 − 4 = 14 across. With the track running from 3 to 41,
    // x is 5 when off and 41 − 2 − 14 = 25 when on.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(theme->base.onPrimary);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

VornSwitchRow::VornSwitchRow(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , _switch(new VornSwitch(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("switchTitle"));
    titleLabel->setFont(VornText::body().font);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel *sub = VornLabels::muted(subtitle, this);
        sub->setObjectName(QStringLiteral("switchSubtitle"));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
}

void VornSwitchRow::mousePressEvent(QMouseEvent *event)
{
    // Taken here so that the release comes back to the row.
    event->accept();
}

void VornSwitchRow::mouseReleaseEvent(QMouseEvent *event)
{
    // click() toggles and emits just as a press on the switch would. An enabled switch handles its
    // own clicks, so one on it does not flip it a second time here.
    if (event->button() == Qt::LeftButton && _switch->isEnabled())
        _switch->click();
}

VornScrollArea::VornScrollArea(QWidget *content, QWidget *parent)
    : QScrollArea(parent)
{
    setProperty("vornRole", QStringLiteral("transparent"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width; with the horizontal bar switched off, a fixed
    // wider content could not be scrolled to.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setProperty("vornRole", QStringLiteral("transparent"));
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    // setWidget() turns this on for the content, so it has to be switched off after that call, not
    // before.
    content->setAutoFillBackground(false);
}

// The field pointers must not be null. With errors for name (a, b) and code (c) and only a name
// field, the field shows a and the list returned holds c.
QStringList applyFieldErrors(const ApiResult &result, const QHash<QString, VornField *> &fields)
{
    QStringList unmatched;
    // Stays empty when the result carries no field errors, so the first loop then clears each
    // field.
    FieldErrors errors;
    if (result.error() && result.error()->fieldErrors)
        errors = *result.error()->fieldErrors;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const QStringList messages = errors.value(it.key());
        it.value()->setError(messages.isEmpty() ? QString() : messages.first());
    }
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        if (!fields.contains(it.key()) && !it.value().isEmpty())
            unmatched << it.value().first();
    }
    return unmatched;
}
