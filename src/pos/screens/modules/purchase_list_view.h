#pragma once

#include "core/modules/module_records.h"
#include "pos/screens/modules/module_list_controller.h"
#include "ui/layout/vorn_page_stack.h"

#include <QCoroTask>

class ModuleListScaffold;
class QLabel;
class VornApiClient;

// The purchase orders with their status; a row opens the order's details, "新建采购单" the
// creation page.
class PurchaseListView final : public VornStackedPage {
    Q_OBJECT
public:
    explicit PurchaseListView(VornApiClient *api, QWidget *parent = nullptr);
    ~PurchaseListView() override;

    ModuleListController<PurchaseRow> *controller() const { return _controller; }
    ModuleListScaffold *scaffold() const { return _scaffold; }
    static QString summaryText(const QList<PurchaseRow> &rows);
    static QString secondLine(const PurchaseRow &row);
    static QList<QPair<QString, QString>> detailLines(const PurchaseRow &row);

    // Pushes the creation page and, once an order was saved, says so and reloads.
    QCoro::Task<> createPurchase();

private:
    void _paintRow(QPainter *p, const QRect &rect, int row) const;

    VornApiClient *_api;
    ModuleListController<PurchaseRow> *_controller;
    ModuleListScaffold *_scaffold;
    QLabel *_summary;
};
