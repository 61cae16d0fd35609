#pragma once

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

    // The customers are read through members (from the local copy of the catalogue while the server
    // cannot answer, when it has one). Clock null means the system clock.
    static QCoro::Task<std::optional<PosCustomer>>
    ask(QWidget *parent, CatalogueApi members, std::optional<qint64> currentCustomerId, VornClock *clock = nullptr);

    // Without members the dialog loads nothing by itself (the gallery feeds it answers).
    PosCustomerPickerDialog(std::optional<CatalogueApi> members, std::optional<qint64> currentCustomerId,
                            QWidget *parent = nullptr, VornClock *clock = nullptr);
    ~PosCustomerPickerDialog() override;

    std::optional<PosCustomer> answer() const { return _chosen; }

    // Asks the server for the customers matching the field's text now; of overlapping loads only
    // the newest fills the list.
    void load();
    // Shows an answer of the customer list: the customers, or the failure's message over the
    // list as it was.
    void showAnswer(const CatalogueAnswer<PosCustomer> &answer);
    // Set while the list comes from the local copy: the copy's time.
    std::optional<QDateTime> offlineAsOf() const { return _offlineAsOf; }

    QList<PosCustomer> customers() const;
    bool isLoading() const { return _loading; }
    std::optional<QString> errorMessage() const { return _error; }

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

    std::optional<CatalogueApi> _members;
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
