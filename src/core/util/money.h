#pragma once

#include <QString>

// Money is a floating amount in yuan. Screens and messages write it through one formatter, and
// amounts are compared with one tolerance.

// Half a cent: two amounts closer than this are the same number of cents, and an amount below it
// is no money at all.
inline constexpr double kMoneyTolerance = 0.005;

// yuan × 100 rounded to the nearest integer with halves away from zero, over 100. Computed in
// binary floating point, so 1.005 (stored as 1.00499…) gives 1.00.
double roundToCents(double yuan);

// The amount grouped by thousands with exactly `decimals` digits after the point: 1234567.891 gives
// "1,234,567.89". The digits are the fixed-point conversion's, which takes a half away from zero
// (0.125 gives "0.13"); the sign follows the value before rounding (-0.001 gives "-0.00").
QString moneyNumber(double value, int decimals = 2);

// "¥" and moneyNumber(value): the text a screen shows for an amount.
QString moneyText(double value);
