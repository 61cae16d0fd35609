#pragma once

class QWidget;

// The widget that takes the keyboard whenever nothing else needs it: on the till that is the
// product search, so a scan or a function key works without a click after any dialog or page.
namespace VornFocus {

// Marks the widget as its window's scan target.
void markScanTarget(QWidget *target);
bool isScanTarget(const QWidget *widget);

// The shown scan target inside within (itself included), or null.
QWidget *scanTargetIn(QWidget *within);

// After a dialog or page over within has closed: activates its window and gives the scan target
// the focus. Does nothing (false) while another modal dialog is open or when within holds no
// shown scan target.
bool returnToScanTarget(QWidget *within);

} // namespace VornFocus
