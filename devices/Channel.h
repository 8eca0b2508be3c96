#pragma once
// The device channel: one line to one device, a driver row of the driver table and the handle it
// opened, together. It keeps no lock: one thread at a time uses a device. Failures show only in
// the results; nothing is logged here.

#include "devices/Drivers.h"
#include "devices/Transport.h"

#include <cstdint>
#include <string>

class TDeviceChannel final : public TTransport {
public:
    explicit TDeviceChannel(const TDriver& driver) : driver_(&driver) {}
    TDeviceChannel(const TDeviceChannel&) = delete;
    TDeviceChannel& operator=(const TDeviceChannel&) = delete;

    // True when the device of that serial text (and vendor device code) is open. Nothing is
    // purged or reset at open.
    bool Open(const std::string& serialText, uint16_t deviceCode);
    // Closes the device if it is open and clears the handle; closing a closed channel is harmless.
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // The driver's handle while open, null otherwise.
    void* Handle() const { return handle_; }
    const TDriver& Driver() const { return *driver_; }

    bool Write(const void* data, uint32_t size, uint32_t& written) override;
    uint32_t Read(void* buffer, uint32_t capacity, uint32_t timeoutMs,
                  const ChannelStop& stop) override;
    uint32_t DiscardQueued() override;

private:
    const TDriver* driver_;
    void* handle_ = nullptr;
};

// Closes a channel when the scope ends, however it ends (an error raised included): a record must
// not be listed, or freed, with its channel open. Closing a channel that never opened does nothing.
class ChannelCloser {
public:
    explicit ChannelCloser(TDeviceChannel& channel) : channel_(channel) {}
    ~ChannelCloser() { channel_.Close(); }
    ChannelCloser(const ChannelCloser&) = delete;
    ChannelCloser& operator=(const ChannelCloser&) = delete;

private:
    TDeviceChannel& channel_;
};
