#pragma once

#include <QColor>
#include <QLabel>

#include <optional>

// An amount of money on one line: a smaller, lighter "¥" and the grouped amount with 2 decimals. Its
// plain text is moneyText(value), the same text a message built without widgets gives.
class VornMoney final : public QLabel {
    Q_OBJECT
public:
    VornMoney(double value, double size, int weight = 600, std::optional<QColor> color = std::nullopt,
              QWidget *parent = nullptr);

    // The core's moneyNumber: 1234567.891 → "1,234,567.89"; the sign follows the value before rounding.
    static QString formatNumber(double value, int decimals = 2);

    double value() const { return _value; }
    void setValue(double value);
    void setColor(std::optional<QColor> color);

private:
    void _render();

    double _value;
    double _size;
    int _weight;
    std::optional<QColor> _color;
};
