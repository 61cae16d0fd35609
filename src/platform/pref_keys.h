#pragma once

#include "platform/preferences.h"

#include <tuple>

// Every preference the till keeps, with its kind and what it reads as while unset. The names are
// those of stores on shops' machines: never rename one. Read and write them through Preferences.
namespace PrefKeys {

// The session's login, kept so that the till can start offline.
// Empty: the built-in back-office address.
inline const PrefKey<QString> apiBaseUrl{QLatin1StringView("vorn_api_base_url"), {}};
// The user's JSON object, "{}" without a user; absent when no login is kept.
inline const PrefKey<std::optional<QString>> userJson{QLatin1StringView("vorn_user_json"), std::nullopt};
inline const PrefKey<std::optional<QString>> enterpriseName{QLatin1StringView("vorn_enterprise_name"), std::nullopt};
// Absent: the stores stay as the server gives them.
inline const PrefKey<std::optional<qint64>> currentStoreId{QLatin1StringView("vorn_current_store_id"), std::nullopt};
inline const PrefKey<QString> storeName{QLatin1StringView("vorn_store_name"), QStringLiteral("当前门店")};
inline const PrefKey<QStringList> permissions{QLatin1StringView("vorn_permissions"), {}};
inline const PrefKey<QStringList> enabledPlugins{QLatin1StringView("vorn_enabled_plugins"), {}};

// The till's warehouse among the store's; read only, nothing in the till writes it.
inline const PrefKey<std::optional<qint64>> warehouseId{QLatin1StringView("pos_warehouse_id"), std::nullopt};

// The receipt printer. The endpoint is its JSON object; empty: the default endpoint.
inline const PrefKey<QString> printerEndpoint{QLatin1StringView("pos_printer_endpoint"), {}};
inline const PrefKey<bool> autoPrint{QLatin1StringView("pos_auto_print"), true};
inline const PrefKey<bool> autoDrawer{QLatin1StringView("pos_auto_drawer"), true};
inline const PrefKey<bool> drawerEverySale{QLatin1StringView("pos_drawer_every_sale"), false};
inline const PrefKey<bool> offlineReceipt{QLatin1StringView("pos_offline_receipt"), true};

// The till's window. The geometry is "x,y,width,height"; empty: none remembered.
inline const PrefKey<bool> windowFullScreen{QLatin1StringView("pos_window_full_screen"), false};
inline const PrefKey<bool> windowMaximized{QLatin1StringView("pos_window_maximized"), true};
inline const PrefKey<QString> windowGeometry{QLatin1StringView("pos_window_geometry"), {}};

// The till's own id in WeChat order numbers; empty until the first payment makes one.
inline const PrefKey<QString> wechatTillId{QLatin1StringView("wechat/till_id"), {}};

// The customer display: the screen it was placed on (empty: none chosen) and what it shows idle.
inline const PrefKey<QString> customerDisplayId{QLatin1StringView("pos_customer_display_id"), {}};
inline const PrefKey<bool> adsEnabled{QLatin1StringView("cd_ads_enabled"), true};
// Seconds per slide.
inline const PrefKey<qint64> adInterval{QLatin1StringView("cd_ad_interval"), 6};
inline const PrefKey<QString> welcomeText{QLatin1StringView("cd_welcome_text"), {}};
inline const PrefKey<QStringList> adImages{QLatin1StringView("cd_ad_images"), {}};

// The whole table, for what must see every key.
inline const auto all =
    std::tie(apiBaseUrl, userJson, enterpriseName, currentStoreId, storeName, permissions, enabledPlugins, warehouseId,
             printerEndpoint, autoPrint, autoDrawer, drawerEverySale, offlineReceipt, windowFullScreen, windowMaximized,
             windowGeometry, wechatTillId, customerDisplayId, adsEnabled, adInterval, welcomeText, adImages);

} // namespace PrefKeys

// The one secret is not a preference: the bearer token lives in the credential store, under this
// entry, and is never written to the preference store.
namespace CredentialKeys {
inline const QString authToken = QStringLiteral("vorn_auth_token");
} // namespace CredentialKeys
