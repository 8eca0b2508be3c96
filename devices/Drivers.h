#pragma once
// The driver table: one row per USB driver library, each its device list and the channel's
// operations on an open handle, over a binding of that library (devices/DriverBindings.h). Above
// this a device is handled the same way whichever library found it. The process's rows are over
// the process-wide bindings; a test or fuzz target may make rows over bindings of its own.

#include "devices/DriverBindings.h"
#include "devices/DriverKind.h"
#include "devices/DriverLists.h"
#include "devices/Transport.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kFtdiReadTimeoutMs = 1000;
inline constexpr uint32_t kFtdiWriteTimeoutMs = 200;
inline constexpr uint32_t kVendorFirstTimeout = 500;
inline constexpr uint32_t kVendorSecondTimeout = 200;
// An FTDI chip holds a reply shorter than a USB packet back for its latency timer (16 ms by
// default) before it sends it on: with a 14-byte reply to every part, that would add some five
// seconds to a write. Set right after an open, where the library can.
inline constexpr uint8_t kFtdiLatencyTimerMs = 2;

class TDriver {
public:
    virtual ~TDriver() = default;
    virtual int32_t Kind() const = 0;  // FtdiDriver or VendorDriver
    // Whether the library is bound; an unbound library makes every operation fail, and its list
    // reports NotBound, without calling anything.
    virtual bool Bound() const = 0;
    // The library's device list, in driver order.
    virtual DriverListResult List(std::vector<TListedDevice>& devices) const = 0;
    // Opens the device of that serial text (and, for the vendor library, that device code).
    virtual bool Open(const std::string& serialText, uint16_t deviceCode, void*& handle) const = 0;
    // Closes the handle if it is set and clears it.
    virtual void Close(void*& handle) const = 0;
    virtual bool Write(void* handle, const void* data, uint32_t size, uint32_t& written) const = 0;
    // FTDI: zero-fills the buffer, polls the receive queue every 1 ms up to timeoutMs and takes
    // what is queued 1 ms after the first byte, or at once when all capacity asks for is queued;
    // stop is asked at every poll. The vendor library:
    // one call that it bounds itself, timeoutMs and stop unused, the buffer left beyond what came.
    virtual uint32_t Read(void* handle, void* buffer, uint32_t capacity, uint32_t timeoutMs,
                          const ChannelStop& stop) const = 0;
    // FTDI: what the receive queue holds now; the vendor library discards nothing (a read would
    // sit out the library's own wait).
    virtual uint32_t DiscardQueued(void* handle) const = 0;
};

class TFtdiDriver final : public TDriver {
public:
    explicit TFtdiDriver(const TFtdiLibrary& library) : library_(library) {}
    int32_t Kind() const override { return FtdiDriver; }
    bool Bound() const override { return library_.Module != nullptr; }
    DriverListResult List(std::vector<TListedDevice>& devices) const override;
    bool Open(const std::string& serialText, uint16_t deviceCode, void*& handle) const override;
    void Close(void*& handle) const override;
    bool Write(void* handle, const void* data, uint32_t size, uint32_t& written) const override;
    uint32_t Read(void* handle, void* buffer, uint32_t capacity, uint32_t timeoutMs,
                  const ChannelStop& stop) const override;
    uint32_t DiscardQueued(void* handle) const override;

private:
    uint32_t ReceiveQueue(void* handle) const;
    const TFtdiLibrary& library_;
};

class TVendorDriver final : public TDriver {
public:
    explicit TVendorDriver(const TVendorLibrary& library) : library_(library) {}
    int32_t Kind() const override { return VendorDriver; }
    bool Bound() const override { return library_.Module != nullptr; }
    DriverListResult List(std::vector<TListedDevice>& devices) const override;
    bool Open(const std::string& serialText, uint16_t deviceCode, void*& handle) const override;
    void Close(void*& handle) const override;
    bool Write(void* handle, const void* data, uint32_t size, uint32_t& written) const override;
    uint32_t Read(void* handle, void* buffer, uint32_t capacity, uint32_t timeoutMs,
                  const ChannelStop& stop) const override;
    uint32_t DiscardQueued(void* handle) const override;

private:
    const TVendorLibrary& library_;
};

// The process's row for a driver kind: 0 is FTDI, any other value the vendor library.
const TDriver& DriverFor(int32_t driverKind);
