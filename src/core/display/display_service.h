#pragma once

#include "core/display/display_info.h"

#include <QCoroTask>
#include <QList>

#include <memory>

class MethodChannel;

// The till's access to the host's display channel: the screens connected and moving the customer
// window onto one of them. Without a channel (or when it fails) the listing is empty and a move
// answers false.
class DisplayService final {
public:
    static inline const QString kChannelName = QStringLiteral("quorvel/display");

    explicit DisplayService(std::shared_ptr<MethodChannel> channel = nullptr);

    // The screens of the last successful listing.
    const QList<DisplayInfo> &displays() const { return _displays; }

    // Lists the screens; a failed or absent answer gives an empty list and keeps the last one.
    QCoro::Task<QList<DisplayInfo>> refresh();
    QCoro::Task<bool> moveWindowToDisplay(QString windowId, QString displayId);
    // True only when screens are known and none has that id: an empty listing never counts.
    bool isDisplayGone(const QString &displayId) const;

private:
    std::shared_ptr<MethodChannel> _channel;
    QList<DisplayInfo> _displays;
};
