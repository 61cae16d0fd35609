/*
 * Paints a header and _rows table rows of rounded bars whose opacity swells and fades. One looping
 * animation drives it: each new value asks for a repaint, and paintEvent reads the opacity from
 * the animation's current value. The header and the rows share one column layout.
 */
#include "ui/components/vorn_skeleton.h"

#include "ui/tokens/vorn_colors.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr int kPadding = 12;
constexpr int kGap = 20;
constexpr int kBar = 12;
const int kRatio[4] = {3, 2, 2, 1};
const int kPreferred[4] = {120, 80, 72, 48};

// Four bars sharing the width in the ratio 3:2:2:1, each at most its preferred width when given.
void drawBars(QPainter &p, const QRect &row, bool capped)
{
    // Width left for the bars after both paddings and the three gaps: a row 480 wide leaves 396,
    // shared as 148, 99, 99 and 49.
    const int free = row.width() - 2 * kPadding - 3 * kGap;
    int x = row.left() + kPadding;
    const int y = row.center().y() - kBar / 2;
    for (int i = 0; i < 4; ++i) {
        int w = qMax(0, free * kRatio[i] / 8);
        if (capped)
            w = qMin(w, kPreferred[i]);
        p.drawRoundedRect(QRectF(x, y, w, kBar), 4, 4);
        // Steps by the uncapped share, so a capped bar still starts under its header bar.
        x += free * kRatio[i] / 8 + kGap;
    }
}

} // namespace

VornSkeleton::VornSkeleton(int rows, QWidget *parent)
    : QWidget(parent)
    , _rows(rows)
    , _pulse(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("vornSkeleton"));
    // Forward and back, 1200 ms each way, for as long as the skeleton lives.
    _pulse->setStartValue(0.0);
    // The peak comes halfway through the 2400 ms loop; equal values at both ends make the repeat
    // seamless.
    _pulse->setKeyValueAt(0.5, 1.0);
    _pulse->setEndValue(0.0);
    _pulse->setDuration(2 * kPulseMs);
    _pulse->setLoopCount(-1);
    connect(_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    _pulse->start();
}

double VornSkeleton::barOpacity() const
{
    return 0.35 + 0.35 * _pulse->currentValue().toDouble();
}

QSize VornSkeleton::sizeHint() const
{
    // The header takes 36 and each row 44, so three rows ask for a height of 168.
    return {480, kBar + 2 * kPadding + _rows * kRowHeight};
}

void VornSkeleton::paintEvent(QPaintEvent *)
{
    const VornSemanticColors &sem = VornSemanticColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(sem.border, barOpacity()));
    const int headerHeight = kBar + 2 * kPadding;
    drawBars(p, QRect(0, 0, width(), headerHeight), false);
    for (int i = 0; i < _rows; ++i) {
        const QRect row(0, headerHeight + i * kRowHeight, width(), kRowHeight);
        // The line above a row is drawn in the plain border colour and does not pulse.
        p.fillRect(QRect(row.left(), row.top(), row.width(), 1), sem.border);
        drawBars(p, row, true);
    }
}
