#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A small circular progress indicator; without a colour it takes the colour of text on the brand fill.
class VornSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit VornSpinner(int diameter = 18, qreal stroke = 2, QColor color = QColor(), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal _stroke;
    QColor _color;
    QVariantAnimation *_turn;
};
