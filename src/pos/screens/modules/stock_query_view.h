/*
 * Declares the stock page, which ties a controller of StockRow items to a scaffold that draws
 * them; both are exposed through accessors that hand out the page's own pointers.
 */
#pragma once

#include "core/modules/module_records.h"
#include "pos/screens/modules/module_list_controller.h"
#include "ui/layout/vorn_page_stack.h"

class ModuleListScaffold;
class QLabel;
class VornApiClient;

// Stock on hand per product and warehouse, with what needs restocking.
class StockQueryView final : public VornStackedPage {
    Q_OBJECT
public:
    explicit StockQueryView(VornApiClient *api, QWidget *parent = nullptr);
    ~StockQueryView() override;

    ModuleListController<StockRow> *controller() const { return _controller; }
    ModuleListScaffold *scaffold() const { return _scaffold; }
    // Builds rich text, not plain text; it needs an installed theme but no page.
    static QString summaryText(const QList<StockRow> &rows);

private:
    void _paintRow(QPainter *p, const QRect &rect, int row) const;

    ModuleListController<StockRow> *_controller;
    ModuleListScaffold *_scaffold;
    QLabel *_summary;
};
