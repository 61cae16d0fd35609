#pragma once

#include "core/api/api_result.h"
#include "core/catalogue/catalogue_api.h"
#include "core/customers/pos_customer.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class VornApiClient;
class VornCatalogueCopy;
class VornClock;
class VornClockTimer;
class _CustomerModel;

// Picks the customer (usually a member) of the sale: searches the server's customers by name or
// phone as the cashier types and answers the one tapped. Cancel and "散客结算" answer nothing; the
// caller then leaves the cart's customer as it was.
class PosCustomerPickerDialog final : public VornDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDelay{250};
    static constexpr int kLimit = 30;

    // Clock null means the system clock. With a catalogue copy the members come from it while the
    // server cannot answer.
    static QCoro::Task<std::optional<PosCustomer>> ask(QWidget *parent, VornApiClient *api,
                                                       std::optional<qint64> currentCustomerId,
                                                       VornClock *clock = nullptr, VornCatalogueCopy *copy = nullptr);

    // Without an api the dialog loads nothing by itself (the gallery feeds it answers).
    PosCustomerPickerDialog(VornApiClient *api, std::optional<qint64> currentCustomerId, QWidget *parent = nullptr,
                            VornClock *clock = nullptr, VornCatalogueCopy *copy = nullptr);
    ~PosCustomerPickerDialog() override;

    std::optional<PosCustomer> answer() const { return _chosen; }

    // Asks the server for the customers matching the field's text now; of overlapping loads only
    // the newest fills the list.
    void load();
    // Shows an answer of the customer list: the customers, or the failure's message over the
    // list as it was.
    void showAnswer(const CatalogueAnswer<PosCustomer> &answer);
    void showAnswer(const ApiResult &result);
    // Set while the list comes from the local copy: the copy's time.
    std::optional<QDateTime> offlineAsOf() const { return _offlineAsOf; }

    QList<PosCustomer> customers() const;
    bool isLoading() const { return _loading; }
    std::optional<QString> errorMessage() const { return _error; }

    // The answer's customers: its data (or the body) must be a list; entries that are not objects
    // are skipped, anything else is an empty list.
    static QList<PosCustomer> customersOf(const Json &body);
    // Phone, points, level, debt and balance as the row's second line shows them.
    static QString detailLine(const PosCustomer &customer);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> _load();
    void _render();
    void _choose(const QModelIndex &index);
    // Enter in the search: the one customer the text matches is the answer, once the list is
    // there for that text.
    void _enterPressed();
    void _pickSingle();

    VornApiClient *_api;
    VornCatalogueCopy *_copy;
    std::optional<qint64> _currentId;
    QLabel *_offlineNote;
    std::optional<QDateTime> _offlineAsOf;
    VornClockTimer *_debounce;
    QLineEdit *_search;
    QStackedWidget *_states;
    QLabel *_errorText;
    QListView *_list;
    _CustomerModel *_model;
    bool _loading = false;
    bool _shownOnce = false;
    std::optional<QString> _error;
    int _loadSeq = 0;
    // The search text the list on screen answers.
    std::optional<QString> _shownFor;
    bool _pickWhenAnswered = false;
    std::optional<PosCustomer> _chosen;
};
