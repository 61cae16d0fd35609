#pragma once

#include "core/modules/module_records.h"
#include "pos/screens/modules/module_list_controller.h"
#include "ui/layout/vorn_page_stack.h"

class ModuleListScaffold;
class QLabel;
class VornApiClient;

// The customers with their debts, credit balances and points; a row opens the customer's details.
class CustomerListView final : public VornStackedPage {
    Q_OBJECT
public:
    explicit CustomerListView(VornApiClient *api, QWidget *parent = nullptr);
    ~CustomerListView() override;

    ModuleListController<CustomerRow> *controller() const { return _controller; }
    ModuleListScaffold *scaffold() const { return _scaffold; }
    // The toolbar's summary text for these rows.
    static QString summaryText(const QList<CustomerRow> &rows);
    // The detail dialog's lines for one customer.
    static QList<QPair<QString, QString>> detailLines(const CustomerRow &row);
    // Where the over-limit warning of a row painted into rect sits; none when the row has none.
    std::optional<QRect> warningIconRect(const QRect &rect, int row) const;
    static inline const QString kOverLimitTip = QStringLiteral("欠款已超过授信额度");

private:
    void _paintRow(QPainter *p, const QRect &rect, int row) const;

    ModuleListController<CustomerRow> *_controller;
    ModuleListScaffold *_scaffold;
    QLabel *_summary;
};
