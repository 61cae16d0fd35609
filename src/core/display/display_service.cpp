/*
 * Asks the host over the method channel for its screens and for moving a window, turning a missing
 * channel or a thrown std::exception into an empty list or false. A good listing is stored, and
 * isDisplayGone judges from that stored list without asking the host, so its answer is only as
 * fresh as the last successful refresh.
 */
#include "core/display/display_service.h"

#include "platform/log.h"
#include "platform/method_channel.h"

DisplayService::DisplayService(std::shared_ptr<MethodChannel> channel)
    : _channel(std::move(channel))
{
}

QCoro::Task<QList<DisplayInfo>> DisplayService::refresh()
{
    if (!_channel)
        co_return {};
    QVariant answer;
    try {
        auto listing = _channel->invoke(QStringLiteral("listDisplays"));
        answer = co_await std::move(listing);
    } catch (const std::exception &e) {
        qCDebug(lcVorn).noquote() << QStringLiteral("listDisplays failed: ") + QString::fromUtf8(e.what());
        co_return {};
    }
    if (answer.isNull() || !answer.isValid() || answer.typeId() != QMetaType::QVariantList)
        co_return {};
    QList<DisplayInfo> displays;
    // Entries that are not maps are dropped; a list holding no map at all still counts as an
    // answer and empties the stored screens.
    for (const QVariant &entry : answer.toList()) {
        if (entry.typeId() == QMetaType::QVariantMap)
            displays.append(DisplayInfo::fromJson(entry.toMap()));
    }
    _displays = displays;
    co_return displays;
}

QCoro::Task<bool> DisplayService::moveWindowToDisplay(QString windowId, QString displayId)
{
    if (!_channel)
        co_return false;
    const QVariantMap arguments{
        {QStringLiteral("windowId"), windowId},
        {QStringLiteral("displayId"), displayId},
        {QStringLiteral("fullscreen"), true},
        {QStringLiteral("frameless"), true},
    };
    try {
        auto moving = _channel->invoke(QStringLiteral("moveWindowToDisplay"), arguments);
        const QVariant answer = co_await std::move(moving);
        // A null or missing answer counts as not moved, even though the call itself did not throw.
        co_return answer.isValid() && !answer.isNull() && answer.toBool();
    } catch (const std::exception &e) {
        qCDebug(lcVorn).noquote() << QStringLiteral("moveWindowToDisplay failed: ") + QString::fromUtf8(e.what());
        co_return false;
    }
}

bool DisplayService::isDisplayGone(const QString &displayId) const
{
    if (_displays.isEmpty())
        return false;
    for (const DisplayInfo &display : _displays) {
        if (display.id == displayId)
            return false;
    }
    return true;
}
