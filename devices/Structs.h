#pragma once
// The shared records: a version value and the record of one attached device.

#include "devices/Channel.h"
#include "devices/DriverKind.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Named, not included: only the two display texts below use Qt's string (devices/VersionText.cpp),
// so the records build without Qt, as the Windows build of the layers below the window does.
class QString;
class TWorkerThread;

struct TFirmwareVersion {
    std::string Name;     // family tag before the first '-', "unk" for a device that said "Unknown"
    std::string Suffix;   // trimmed text after the version digits
    double Date = 0;      // days since 30 December 1899; 0 = unknown
    uint16_t Number = 0;  // major * 100 + minor; 0 = not known
};

void ResetVersion(TFirmwareVersion& version);
// True when a version was recognised. Fields are left as the rules say on a false result.
bool ParseVersion(TFirmwareVersion& version, std::string_view text);
// The version as the window and the log show it, and its date (devices/VersionText.cpp).
QString FormatVersion(const TFirmwareVersion& version);
QString FormatVersionDate(const TFirmwareVersion& version);

// The serial text read as a signed 32-bit decimal number; -1 when it does not read as one.
int32_t SerialFromText(std::string_view text);

// The record of one attached device. The window's panels, the headless command's lines and the
// session records are views of it and keep nothing in it.
struct TDevEntry {
    int32_t SerialNumber;
    // The serial text exactly as the driver listed it. The device is opened by it: "%d" of the
    // number does not give back a text such as "007001". With DriverKind it tells devices apart.
    std::string SerialText;
    uint16_t DeviceCode;
    uint32_t ProcessorId = 0;
    bool InBootloader = false;
    bool BootloaderStarted = false;
    bool Detached = false;
    // The device's running write session (a TWriteThread); not owned: the session frees itself.
    TWorkerThread* Writer = nullptr;
    TFirmwareVersion FirmwareVersion;
    TFirmwareVersion BootloaderVersion;
    int32_t DriverKind;
    // The line to the device, through the row of the driver table that found it; open only
    // within one task (an identification, a session).
    TDeviceChannel Channel;

    // driver: the row that serves the device; the process's row of its kind unless given.
    TDevEntry(std::string_view serialText, uint16_t deviceCode, int32_t driverKind);
    TDevEntry(std::string_view serialText, uint16_t deviceCode, int32_t driverKind,
              const TDriver& driver);
    TDevEntry(const TDevEntry&) = delete;
    TDevEntry& operator=(const TDevEntry&) = delete;
    // The channel must have been closed by whoever destroys the record.
    ~TDevEntry() = default;
};

// The record's channel, opened by its serial text as listed and its device code.
inline bool ChannelOpen(TDevEntry& device)
{
    return device.Channel.Open(device.SerialText, device.DeviceCode);
}
inline void ChannelClose(TDevEntry& device)
{
    device.Channel.Close();
}
inline bool ChannelIsOpen(const TDevEntry& device)
{
    return device.Channel.IsOpen();
}
