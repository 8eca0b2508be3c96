#pragma once
// A view of the device hub without any window, for the tests of the device workflow: it loads
// the image a session asks for (the embedded one, or a file), keeps every line the hub logs with
// its kind, and what each device's panel would show (status and its kind, progress), and every
// verdict. The hub starts its first pass 100 ms after the view is made.

#include "sessions/WriteResult.h"
#include "workflow/DeviceHub.h"

#include <QStringList>

#include <map>
#include <optional>
#include <memory>
#include <vector>

class HubView : public TFirmwareProvider {
public:
    // imageFile: the image every session writes; none for the embedded image.
    explicit HubView(std::optional<QString> imageFile = std::nullopt);
    ~HubView();
    HubView(const HubView&) = delete;
    HubView& operator=(const HubView&) = delete;

    DeviceHub& Hub() { return *hub_; }
    const DeviceHub& Hub() const { return *hub_; }

    // ---- The log: every line with its device prefix, in order, and its kind.
    QStringList Lines;
    std::vector<int> Kinds;
    // The kind of the first line equal to line, or -1.
    int KindOf(const QString& line) const;
    // The lines of one device, without their prefix.
    QStringList LinesOf(int32_t device) const;

    // ---- What the device's panel would show, while its record is listed.
    struct DeviceState {
        QString Status;
        int StatusKind = 0;
        int Progress = 0;
        int Sessions = 0;  // started
    };
    // Null for a device the hub has not added or has removed.
    const DeviceState* StateOf(const TDevEntry* device) const;
    std::vector<const TDevEntry*> Removed;  // in order; the pointers are dangling

    // Every verdict, in order.
    std::vector<WriteResult> Results;
    int ScanFinishes = 0;

    // ---- TFirmwareProvider
    bool LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version) override;
    QString FirmwareSource() const override;
    QString FirmwareSha256() const override { return sha256_; }
    std::optional<QString> ImageFile;

private:
    std::map<const TDevEntry*, DeviceState> devices_;
    std::unique_ptr<DeviceHub> hub_;
    QString sha256_;
};
