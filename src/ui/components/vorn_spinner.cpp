/*
 * Draws a three-quarter arc that turns clockwise once every 900 ms. The animation is started by
 * the show event and stopped by the hide event, so a hidden spinner asks for no repaints.
 */
#include "ui/components/vorn_spinner.h"

#include "ui/tokens/vorn_theme.h"

#include <QPainter>
#include <QVariantAnimation>

VornSpinner::VornSpinner(int diameter, qreal stroke, QColor color, QWidget *parent)
    : QWidget(parent)
    , _stroke(stroke)
    , _color(color.isValid() ? color : VornTheme::installed()->base.onPrimary)
    , _turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("vornSpinner"));
    setFixedSize(diameter, diameter);
    _turn->setStartValue(0);
    _turn->setEndValue(360);
    _turn->setDuration(900);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void VornSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _turn->start();
}

void VornSpinner::hideEvent(QHideEvent *event)
{
    _turn->stop();
    QWidget::hideEvent(event);
}

void VornSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Inset by the stroke width so that the pen is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(_stroke, _stroke, -_stroke, -_stroke);
    // QPainter counts angles in sixteenths of a degree, counterclockwise from three o'clock; the
    // minus turns the arc clockwise, and 90 * 16 below starts it at the top.
    const int start = -_turn->currentValue().toInt() * 16;
    p.drawArc(r, start + 90 * 16, 270 * 16);
}
