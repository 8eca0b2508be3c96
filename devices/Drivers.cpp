#include "devices/Drivers.h"

#include "platform/Ticks.h"

#include <algorithm>
#include <cstring>

// ---- FTDI D2XX ----

DriverListResult TFtdiDriver::List(std::vector<TListedDevice>& devices) const
{
    return ReadFtdiDeviceList(library_, devices);
}

bool TFtdiDriver::Open(const std::string& serialText, uint16_t /*deviceCode*/, void*& handle) const
{
    if (!library_.Module) return false;
    // D2XX declares the argument without const; it only reads the text.
    FT_HANDLE opened = nullptr;
    const FT_STATUS status = library_.FT_OpenEx(const_cast<char*>(serialText.c_str()),
                                                FT_OPEN_BY_SERIAL_NUMBER, &opened);
    if (status != FT_OK || !opened) return false;
    handle = opened;
    library_.FT_SetTimeouts(opened, kFtdiReadTimeoutMs, kFtdiWriteTimeoutMs);
    // Status ignored, like the time-outs': the device works either way, only slower.
    if (library_.FT_SetLatencyTimer) library_.FT_SetLatencyTimer(opened, kFtdiLatencyTimerMs);
    return true;
}

void TFtdiDriver::Close(void*& handle) const
{
    if (!library_.Module) return;
    if (handle) {
        library_.FT_ResetDevice(handle);
        library_.FT_Close(handle);
    }
    handle = nullptr;
}

bool TFtdiDriver::Write(void* handle, const void* data, uint32_t size, uint32_t& written) const
{
    if (!library_.Module || !handle) return false;
    // D2XX declares its write buffer without const; it only reads it.
    return library_.FT_Write(handle, const_cast<void*>(data), size, &written) == FT_OK;
}

uint32_t TFtdiDriver::ReceiveQueue(void* handle) const
{
    uint32_t rx = 0, tx = 0, events = 0;
    library_.FT_GetStatus(handle, &rx, &tx, &events);  // status ignored: rx stays 0 on failure
    return rx;
}

uint32_t TFtdiDriver::Read(void* handle, void* buffer, uint32_t capacity, uint32_t timeoutMs,
                           const ChannelStop& stop) const
{
    if (!library_.Module) return 0;
    const uint32_t start = TickCount();
    if (!handle) return 0;
    std::memset(buffer, 0, capacity);
    while (TicksSince(start) <= timeoutMs) {
        if (stop && stop()) return 0;
        if (ReceiveQueue(handle) == 0) {
            PauseMs(1);
            continue;
        }
        // Let the rest of a reply that is still arriving join the first bytes. When all that was
        // asked for is there already, the pause could add nothing this read would take.
        if (ReceiveQueue(handle) < capacity) PauseMs(1);
        const uint32_t wanted = std::min(ReceiveQueue(handle), capacity);
        uint32_t read = 0;
        if (library_.FT_Read(handle, buffer, wanted, &read) != FT_OK) return 0;
        return std::min(read, wanted);  // a driver never hands back more than it was asked for
    }
    return 0;
}

uint32_t TFtdiDriver::DiscardQueued(void* handle) const
{
    if (!library_.Module || !handle) return 0;
    uint32_t discarded = 0;
    // Bounded: a device that keeps sending cannot hold the caller here.
    for (int round = 0; round < 8; ++round) {
        const uint32_t queued = ReceiveQueue(handle);
        if (queued == 0) break;
        uint8_t scratch[1024];
        const uint32_t wanted = std::min<uint32_t>(queued, sizeof scratch);
        uint32_t read = 0;
        if (library_.FT_Read(handle, scratch, wanted, &read) != FT_OK) break;
        discarded += std::min(read, wanted);
        if (read == 0) break;
    }
    return discarded;
}

// ---- The vendor library ----

DriverListResult TVendorDriver::List(std::vector<TListedDevice>& devices) const
{
    return ReadVendorDeviceList(library_, devices);
}

bool TVendorDriver::Open(const std::string& serialText, uint16_t deviceCode, void*& handle) const
{
    if (!library_.Module) return false;
    void* opened = nullptr;
    const int32_t result = library_.LV_OpenDevice(deviceCode, serialText.c_str(), &opened);
    if (result != 0 || !opened) return false;
    handle = opened;
    library_.LV_SetTimeouts(opened, kVendorFirstTimeout, kVendorSecondTimeout);
    return true;
}

void TVendorDriver::Close(void*& handle) const
{
    if (!library_.Module) return;
    if (handle) library_.LV_CloseDevice(&handle);
    handle = nullptr;
}

bool TVendorDriver::Write(void* handle, const void* data, uint32_t size, uint32_t& written) const
{
    if (!library_.Module || !handle) return false;
    return library_.LV_Write(handle, data, size, &written) == 0;
}

uint32_t TVendorDriver::Read(void* handle, void* buffer, uint32_t capacity, uint32_t /*timeoutMs*/,
                             const ChannelStop& /*stop*/) const
{
    // One call that the library bounds itself; it cannot be cut short.
    if (!library_.Module) return 0;
    uint32_t count = 0;
    if (handle) library_.LV_ReadNotTimeOut(handle, buffer, capacity, &count);
    return std::min(count, capacity);
}

uint32_t TVendorDriver::DiscardQueued(void* /*handle*/) const
{
    return 0;
}

const TDriver& DriverFor(int32_t driverKind)
{
    static const TFtdiDriver ftdi(FtdiLibrary);
    static const TVendorDriver vendor(VendorLibrary);
    if (driverKind == FtdiDriver) return ftdi;
    return vendor;
}
