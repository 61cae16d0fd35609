#pragma once

// The demo back office in process, on a loopback port, with the till's shared objects signed in
// against it. For tests that link vorn_backoffice_lib.
#include "backoffice.h"
#include "core/api/vorn_api_client.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/state/app/app_scope.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace testing {

class OfficeFixture {
public:
    // Seeds a database once per test program; every fixture starts from a copy of it.
    static QString seededTemplate()
    {
        static QTemporaryDir dir;
        static bool seeded = false;
        if (!seeded) {
            Backoffice::Options options;
            options.dataDir = dir.path();
            options.seedFile = QStringLiteral(VORN_SEED_FILE);
            Backoffice office(options);
            QString error;
            if (!office.open(&error))
                qFatal("cannot seed the back office: %s", qPrintable(error));
            seeded = true;
        }
        return dir.filePath(QStringLiteral("backoffice.db"));
    }

    OfficeFixture()
        : clock(QDateTime::currentMSecsSinceEpoch())
    {
        Backoffice::Options options;
        options.dataDir = dir.filePath(QStringLiteral("office"));
        options.seedFile = QStringLiteral(VORN_SEED_FILE);
        options.clock = &clock;
        options.loginFailureDelayMs = 1;
        QDir().mkpath(options.dataDir);
        QFile::copy(seededTemplate(), QDir(options.dataDir).filePath(QStringLiteral("backoffice.db")));
        office = std::make_unique<Backoffice>(options);
        QString error;
        if (!office->open(&error) || !office->listen(QStringLiteral("127.0.0.1"), 0))
            qFatal("cannot start the back office: %s", qPrintable(error));
    }

    // A till: its own preferences, queue and session against this office.
    std::unique_ptr<AppScope> till(const QString &name)
    {
        auto api = std::make_unique<VornApiClient>(QStringLiteral("http://127.0.0.1:%1/api").arg(office->port()));
        api->setRetryBaseDelay(std::chrono::milliseconds(2));
        auto scope =
            std::make_unique<AppScope>(std::make_unique<Preferences>(dir.filePath(name + QStringLiteral(".ini"))),
                                       std::make_unique<MemoryCredentialStore>(), std::move(api));
        scope->setOfflineQueuePath(dir.filePath(name + QStringLiteral("-queue.db")));
        return scope;
    }

    static bool signIn(AppScope *scope, const QString &account = QStringLiteral("cashier"))
    {
        return await(scope->session()->login(account, QStringLiteral("demo1234")));
    }

    QTemporaryDir dir;
    VornManualClock clock;
    std::unique_ptr<Backoffice> office;
};

} // namespace testing
