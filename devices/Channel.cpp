/*
 * Forwards every operation to the driver row given at construction, along with the channel's
 * handle. Open and Close pass the handle by reference, so the driver sets it and clears it.
 */
#include "devices/Channel.h"

bool TDeviceChannel::Open(const std::string& serialText, uint16_t deviceCode)
{
    return driver_->Open(serialText, deviceCode, handle_);
}

void TDeviceChannel::Close()
{
    driver_->Close(handle_);
}

bool TDeviceChannel::Write(const void* data, uint32_t size, uint32_t& written)
{
    return driver_->Write(handle_, data, size, written);
}

uint32_t TDeviceChannel::Read(void* buffer, uint32_t capacity, uint32_t timeoutMs,
                              const ChannelStop& stop)
{
    return driver_->Read(handle_, buffer, capacity, timeoutMs, stop);
}

uint32_t TDeviceChannel::DiscardQueued()
{
    return driver_->DiscardQueued(handle_);
}
