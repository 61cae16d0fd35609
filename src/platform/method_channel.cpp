/*
 * Passes calls to the one installed handler; invoke() builds on call() and turns its non-success
 * answers into exceptions.
 */
#include "platform/method_channel.h"

QCoro::Task<MethodResult> MethodChannel::call(QString method, QVariant arguments)
{
    if (!_handler)
        co_return MethodResult::notImplemented();
    // A copy, so that replacing the handler during the call does not pull it from under us.
    const Handler handler = _handler;
    auto answering = handler(std::move(method), std::move(arguments));
    MethodResult result = co_await std::move(answering);
    co_return result;
}

QCoro::Task<QVariant> MethodChannel::invoke(QString method, QVariant arguments)
{
    // Copied before call() takes the string by move, because the not-implemented message below
    // still needs it.
    const QString name = method;
    auto calling = call(std::move(method), std::move(arguments));
    const MethodResult result = co_await std::move(calling);
    switch (result.kind) {
    case MethodResult::Kind::success: co_return result.value;
    case MethodResult::Kind::notImplemented:
        throw MethodChannelError(
            QString(_name + QStringLiteral(": ") + name + QStringLiteral(" is not implemented")).toStdString());
    case MethodResult::Kind::error: break;
    }
    // An error with code "busy" and message "try later" is thrown as "busy: try later"; its
    // details are not carried over.
    throw MethodChannelError(QString(result.code + QStringLiteral(": ") + result.message).toStdString());
}
