#pragma once

#include <QWidget>

class QVariantAnimation;

// A pulsing placeholder table shown while a list loads.
class VornSkeleton final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kPulseMs = 1200;

    explicit VornSkeleton(int rows, QWidget *parent = nullptr);

    int rows() const { return _rows; }
    // 0.35 … 0.70, following the pulse.
    double barOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _rows;
    QVariantAnimation *_pulse;
};
