#pragma once

#include "core/display/display_info.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>

#include <optional>

class PosCustomerDisplayServices;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;
class VornField;
class VornSwitch;

// "顾客屏设置": which screen the customer window goes to, the idle slides, their interval and the
// welcome text. Saving applies when the dialog closes with "关闭".
class CustomerDisplaySettingsDialog final : public VornDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 560;
    static constexpr int kSliderMin = 3;
    static constexpr int kSliderMax = 20;

    CustomerDisplaySettingsDialog(PosCustomerDisplayServices *services, QWidget *parent = nullptr);

    // True when it closed with "关闭" after at least one save; dismissed or never saved: false.
    static QCoro::Task<bool> ask(QWidget *parent, PosCustomerDisplayServices *services);

    std::optional<bool> answer() const { return _saved; }

    // Reads the settings and the screens; the form fills when both are in.
    QCoro::Task<> load();
    void save();
    QCoro::Task<> applyToDisplay();

    QStringList parsedAds() const;
    bool isLoaded() const { return _loaded; }
    bool saved() const { return _saved; }
    const QList<DisplayInfo> &displays() const { return _displays; }
    std::optional<QString> selectedDisplayId() const { return _selected; }
    void selectDisplay(const QString &id);

Q_SIGNALS:
    void loaded();

private:
    void _fill(const QStringList &ads, const QString &welcome, int interval, bool adsEnabled,
               std::optional<QString> savedId, const QList<DisplayInfo> &displays);
    void _syncAds();
    void _syncInterval();
    void _buildScreens();

    PosCustomerDisplayServices *_services;
    QVBoxLayout *_screens;
    QComboBox *_screenBox = nullptr;
    QPushButton *_applyButton = nullptr;
    VornSwitch *_adsSwitch;
    QPlainTextEdit *_ads;
    VornField *_adsField;
    QSlider *_interval;
    QLabel *_intervalText;
    QLineEdit *_welcome;
    QPushButton *_saveButton;
    QList<DisplayInfo> _displays;
    std::optional<QString> _selected;
    bool _saving = false;
    bool _saved = false;
    bool _loaded = false;
};
