/*
 * Stands in for a window in the device-workflow tests: it owns a DeviceHub built with itself as
 * the firmware provider and records everything the hub signals. Log lines fill Lines and Kinds
 * side by side. Each device's status, progress and session count live in a map keyed by its
 * record, from when it is added until it is removed. Firmware loads the hub asks for are logged
 * under the no-device prefix and leave the image's hash for FirmwareSha256.
 */
#include "tests/HubView.h"

#include "core/LogFormat.h"
#include "firmware/FirmwareLoad.h"

HubView::HubView(std::optional<QString> imageFile) : ImageFile(std::move(imageFile))
{
    hub_ = std::make_unique<DeviceHub>(*this);
    DeviceHub* hub = hub_.get();
    // Lines and Kinds are appended together here and in LoadFirmware, so one index always points
    // to the same entry in both, which KindOf relies on.
    QObject::connect(hub, &DeviceHub::logLine, hub,
                     [this](int kind, int32_t device, const QString& text) {
                         Lines << LogLinePrefix(device) + text;
                         Kinds.push_back(kind);
                     });
    QObject::connect(hub, &DeviceHub::deviceAdded, hub,
                     [this](TDevEntry* device) { devices_[device] = DeviceState(); });
    QObject::connect(hub, &DeviceHub::deviceRemoved, hub, [this](TDevEntry* device) {
        devices_.erase(device);
        Removed.push_back(device);
    });
    QObject::connect(hub, &DeviceHub::statusChanged, hub,
                     [this](TDevEntry* device, const QString& text, int kind) {
                         const auto it = devices_.find(device);
                         // Status for a device that is not listed is dropped, in line with StateOf
                         // returning null for it.
                         if (it == devices_.end()) return;
                         it->second.Status = text;
                         it->second.StatusKind = kind;
                     });
    QObject::connect(hub, &DeviceHub::progress, hub, [this](TDevEntry* device, int position) {
        const auto it = devices_.find(device);
        if (it != devices_.end()) it->second.Progress = position;
    });
    QObject::connect(hub, &DeviceHub::sessionStarted, hub, [this](TDevEntry* device) {
        const auto it = devices_.find(device);
        if (it != devices_.end()) ++it->second.Sessions;
    });
    QObject::connect(hub, &DeviceHub::sessionFinished, hub,
                     [this](TDevEntry*, const WriteResult& result) { Results.push_back(result); });
    QObject::connect(hub, &DeviceHub::scanFinished, hub, [this] { ++ScanFinishes; });
}

HubView::~HubView()
{
    // The hub's close still reports to this view.
    hub_->Close();
    // Resetting here destroys the hub while every member is still alive. Without it, sha256_,
    // which is declared after hub_, would be destroyed first.
    hub_.reset();
}

int HubView::KindOf(const QString& line) const
{
    const qsizetype i = Lines.indexOf(line);
    return i < 0 ? -1 : Kinds[static_cast<size_t>(i)];
}

QStringList HubView::LinesOf(int32_t device) const
{
    // Numbers are right-aligned to a common width, so device 1's prefix does not match device 12's
    // lines. Device 0 also collects the lines of firmware loads.
    const QString prefix = LogLinePrefix(device);
    QStringList mine;
    for (const QString& line : Lines)
        if (line.startsWith(prefix)) mine << line.mid(prefix.size());
    return mine;
}

const HubView::DeviceState* HubView::StateOf(const TDevEntry* device) const
{
    const auto it = devices_.find(device);
    // The pointer stays valid until that device is removed, because std::map does not move its
    // other elements on insert or erase.
    return it == devices_.end() ? nullptr : &it->second;
}

bool HubView::LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version)
{
    const FirmwareLogFunction log = [this](int kind, const QString& text) {
        Lines << LogLinePrefix(0) + text;
        Kinds.push_back(kind);
    };
    // The flag chooses between the file and the embedded image. The hash of whatever was loaded is
    // stored in sha256_.
    return LoadChosenFirmware(ImageFile.has_value(), ImageFile.value_or(QString()), log, blocks,
                              version, &sha256_);
}

QString HubView::FirmwareSource() const
{
    return ImageFile.value_or(QString());
}
