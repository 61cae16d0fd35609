#pragma once

class QLabel;
class QWidget;

namespace VornBrand {
// The brand mark: a 56 × 56 rounded square in the brand colour with the till's icon.
QLabel *mark(QWidget *parent);
// "翎岫 · 收银台" in the title style.
QLabel *title(QWidget *parent);
} // namespace VornBrand
