// The window's side of the device workflow: a panel per device the hub lists, its status line,
// button and progress bar following the hub's signals, and the day's session record.

#include "app/DevicePanel.h"
#include "app/MainForm.h"
#include "core/SessionRecord.h"
#include "platform/OutsideMessages.h"
#include "workflow/ResultRecord.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kPanelTopStep = 80;
constexpr int kDevPanelHeightPerDevice = 96;
}  // namespace

void TMainForm::SetUpDevices()
{
    DevTimer = Hub->DevTimer();
    connect(RescanTimer, &QTimer::timeout, this, &TMainForm::RescanTimerTimer);
    connect(Hub, &DeviceHub::logLine, this, &TMainForm::AddDeviceLogText);
    connect(Hub, &DeviceHub::deviceAdded, this, &TMainForm::DeviceAdded);
    connect(Hub, &DeviceHub::deviceRemoved, this, &TMainForm::DeviceRemoved);
    connect(Hub, &DeviceHub::statusChanged, this, &TMainForm::ShowDeviceStatus);
    connect(Hub, &DeviceHub::progress, this, &TMainForm::ShowProgress);
    connect(Hub, &DeviceHub::sessionStarted, this, &TMainForm::SessionStarted);
    connect(Hub, &DeviceHub::sessionFinished, this, &TMainForm::WriteFinished);
    connect(Hub, &DeviceHub::scanFinished, this, &TMainForm::ScanFinished);
    // "Update automatically", read as each new device is added.
    Hub->WriteNewDevice = [this](const TDevEntry&) { return cbAutoWrite->isChecked(); };
    // Sessions read "Start application" from their own threads: they get a copy that follows the
    // box (set by a click or by the settings), never the widget.
    connect(cbStartApp, &QCheckBox::toggled, Hub, &DeviceHub::SetStartApplication);
    Hub->SetStartApplication(cbStartApp->isChecked());
}

void TMainForm::WMDeviceChange(quint64 wParam)
{
    if (wParam == kDevNodesChanged) Hub->DeviceChanged();
}

void TMainForm::RescanTimerTimer()
{
    RescanTimer->stop();
}

TFWLoaderDevGroup* TMainForm::PanelOf(const TDevEntry* device) const
{
    const auto it = panels_.find(device);
    return it == panels_.end() ? nullptr : it->second.get();
}

TFWLoaderDevGroup& TMainForm::CreateDevicePanel(TDevEntry& record)
{
    const int top = static_cast<int>(Hub->DeviceList.size()) * kPanelTopStep;
    const QString bootloader =
        record.InBootloader ? FormatVersion(record.BootloaderVersion) : QString();
    auto panel =
        std::make_unique<TFWLoaderDevGroup>(DevPanel, top, QString::number(record.SerialNumber),
                                            bootloader, FormatVersion(record.FirmwareVersion));
    TFWLoaderDevGroup& made = *panel;
    panels_[&record] = std::move(panel);
    return made;
}

void TMainForm::DeviceAdded(TDevEntry* device)
{
    TFWLoaderDevGroup& panel = CreateDevicePanel(*device);
    panel.UpdateButton->setEnabled(device->InBootloader);
    // The button carries its device: nothing to look up when it is pressed.
    connect(panel.UpdateButton, &QPushButton::clicked, this,
            [this, device] { UpdateButtonClick(device); });
}

void TMainForm::DeviceRemoved(TDevEntry* device)
{
    panels_.erase(device);  // the panel's controls go with it
    UpdateDevPanelHeight();
}

void TMainForm::ShowDeviceStatus(TDevEntry* device, const QString& text, int kind)
{
    if (TFWLoaderDevGroup* panel = PanelOf(device)) SetDeviceStatus(*panel, text, kind);
}

void TMainForm::ShowProgress(TDevEntry* device, int position)
{
    TFWLoaderDevGroup* panel = PanelOf(device);
    if (panel && panel->Progress) panel->Progress->setValue(position);
}

void TMainForm::UpdateButtonClick(TDevEntry* device)
{
    Hub->WriteDevice(device);
}

void TMainForm::SessionStarted(TDevEntry* device)
{
    TFWLoaderDevGroup* panel = PanelOf(device);
    if (panel && panel->UpdateButton) panel->UpdateButton->setEnabled(false);
}

void TMainForm::WriteFinished(TDevEntry* device, const WriteResult& result)
{
    // Kept with the log, and only when the log file is kept.
    if (cbWritelogToFile->isChecked()) {
        static const RecordSource source = ThisProgram(QStringLiteral("GXFWLoader"));
        const SessionRecord record =
            RecordOf(result, LogClock ? LogClock() : QDateTime::currentDateTime(), source);
        QString reason;
        const bool written = AppendSessionRecord(LogsFolder(), record, &reason);
        NoteFileWrite(sessionRecordFailing_, written, LoaderTextId::SessionRecordUnwritable,
                      DailySessionRecordPath(LogsFolder(), record.When), reason);
    }
    TFWLoaderDevGroup* panel = PanelOf(device);
    if (panel && panel->UpdateButton) panel->UpdateButton->setEnabled(true);
}

void TMainForm::ScanFinished()
{
    UpdateDevPanelHeight();
}

void TMainForm::UpdateDevPanelHeight()
{
    const int count = static_cast<int>(Hub->DeviceList.size());
    DevPanel->setMinimumHeight(count ? count * kDevPanelHeightPerDevice : kDevPanelMinimumHeight);
}
