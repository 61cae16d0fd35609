#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

// The answer of a method channel: a value, an error (code, message, details) or "not implemented".
struct MethodResult {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::success;
    QVariant value;
    QString code;
    QString message;
    QVariant details;

    static MethodResult success(QVariant value) { return {Kind::success, std::move(value), {}, {}, {}}; }
    static MethodResult error(QString code, QString message, QVariant details = {})
    {
        return {Kind::error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodResult notImplemented() { return {Kind::notImplemented, {}, {}, {}, {}}; }
};

// A failed channel call as the caller sees it.
class MethodChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A named channel to the host: one handler answers every method. Values travel as the standard
// codec's kinds (null, bool, numbers, text, lists, maps with text keys), held in QVariant.
class MethodChannel final {
public:
    using Handler = std::function<QCoro::Task<MethodResult>(QString method, QVariant arguments)>;

    explicit MethodChannel(QString name)
        : _name(std::move(name))
    {
    }

    const QString &name() const { return _name; }
    void setHandler(Handler handler) { _handler = std::move(handler); }
    bool hasHandler() const { return bool(_handler); }

    // The raw answer; without a handler the answer is "not implemented".
    QCoro::Task<MethodResult> call(QString method, QVariant arguments = {});
    // The value of a successful answer; an error or "not implemented" throws MethodChannelError.
    QCoro::Task<QVariant> invoke(QString method, QVariant arguments = {});

private:
    QString _name;
    Handler _handler;
};
