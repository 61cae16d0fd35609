#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class AppScope;
class CredentialStore;
class PosOfflineQueue;
class Preferences;
class PosPrintConfig;
class QWidget;
class VornSession;

// What the rows build their screens from: fixture objects made once per run.
struct GalleryContext {
    // The till's shared objects, signed in as the manager against an in-process demo back office.
    AppScope *scope = nullptr;
    VornSession *session = nullptr;
    Preferences *preferences = nullptr;
    CredentialStore *credentials = nullptr;
    PosPrintConfig *printConfig = nullptr;
    PosOfflineQueue *offlineQueue = nullptr;
    // A base URL where a server accepts and never answers, for screens caught while waiting.
    QString silentBaseUrl;
};

// One screen or dialog in one state: its file name, the size it is shown at, how to make it,
// and what to do once it is shown (type, click) before the picture is taken.
struct GalleryRow {
    QString name;
    QSize size;
    std::function<QWidget *(GalleryContext &)> make;
    std::function<void(QWidget *, GalleryContext &)> after = {};
};

// Every row, in the order they are rendered. A new screen adds its rows here.
QList<GalleryRow> galleryRows();

// Lets the event loop run once, briefly.
void gallerySettleStep();

// Lets the event loop run for a while, so animations and layouts settle.
void gallerySettle(int ms = 60);
