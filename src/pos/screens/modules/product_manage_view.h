/*
 * Declares the product list page, which owns no records itself: the controller holds them, the
 * scaffold shows them, and the page adds the row drawing and the form.
 */
#pragma once

#include "core/modules/module_records.h"
#include "pos/screens/modules/module_list_controller.h"
#include "ui/layout/vorn_page_stack.h"

#include <QCoroTask>

#include <optional>

class ModuleListScaffold;
class VornApiClient;
class VornSession;

// The store's products; a row opens the product form, "新建商品" a blank one.
class ProductManageView final : public VornStackedPage {
    Q_OBJECT
public:
    ProductManageView(VornApiClient *api, VornSession *session, QWidget *parent = nullptr);
    ~ProductManageView() override;

    ModuleListController<ManagedProductRow> *controller() const { return _controller; }
    ModuleListScaffold *scaffold() const { return _scaffold; }

    // Does nothing but warn when no concrete store is selected. After a save it refreshes the
    // controller.
    QCoro::Task<> openForm(std::optional<ManagedProductRow> product = std::nullopt);

private:
    void _paintRow(QPainter *p, const QRect &rect, int row) const;

    VornApiClient *_api;
    VornSession *_session;
    ModuleListController<ManagedProductRow> *_controller;
    ModuleListScaffold *_scaffold;
};
