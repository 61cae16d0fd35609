#pragma once

#include "core/util/json.h"
#include "platform/credential_store.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "platform/window_manager.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QMainWindow;
class QWidget;
class VornClock;

enum class AppRole { till, customerDisplay };

// What the host hands the app logic. Anything left empty is taken from the platform.
struct AppServices {
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<CredentialStore> credentials;
    std::shared_ptr<WindowManager> windowManager;
    // The host's "quorvel/display" channel; only the till's window has one.
    std::shared_ptr<MethodChannel> displayChannel;
    // Tests shorten the overall wait for the stored login.
    std::optional<std::chrono::milliseconds> restoreLimit;
    // Tests keep the offline queue's database in a folder of their own.
    QString offlineQueuePath;
    // Tests move the till's time themselves (see AppScope::setClock); the system clock when null.
    VornClock *clock = nullptr;
};

// The window arguments of a secondary window: a JSON object, or an empty one for anything else.
Json parseWindowArgs(const QString &text);

// "multi_window", a window id and {"role":"customer_display"} make a customer display; anything
// else is a till.
AppRole decideRole(const QStringList &arguments);

// Process-wide settings of the app logic: Chinese locale and the toolkit's Chinese texts.
void installAppLocale();

// Runs the app logic in the window the host created, in the role the arguments select. Resolves
// once the first screen is shown; for the till that is after the stored login was restored.
QCoro::Task<QWidget *> runApp(QStringList arguments, QMainWindow *window, AppServices services = {});
