/*
 * Reads each library's device list into TListedDevice entries. FTDI goes through its create and
 * get calls, and the vendor library through two calls to its list function. Every text is copied
 * through BoundedText. devices is cleared first, and every error returns before anything is added,
 * so any result but Ok leaves it empty.
 */
#include "devices/DriverLists.h"

#include "devices/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace {
// The length runs up to the first zero, or is all N characters when the field has none. A full
// char[16] gives 16 characters.
template <size_t N>
std::string BoundedText(const char (&field)[N])
{
    const void* end = std::memchr(field, 0, N);
    const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : N;
    return std::string(field, length);
}
}  // namespace

std::string NodeSerialText(const FT_DEVICE_LIST_INFO_NODE& node)
{
    return BoundedText(node.SerialNumber);
}

std::string NodeDescriptionText(const FT_DEVICE_LIST_INFO_NODE& node)
{
    return BoundedText(node.Description);
}

std::string RecordSerialText(const VendorDeviceRecord& record)
{
    return BoundedText(record.SerialNumber);
}

uint16_t RecordDeviceCode(const VendorDeviceRecord& record)
{
    return ReadLe16(record.DeviceCode);
}

DriverListResult ReadFtdiDeviceList(const TFtdiLibrary& library,
                                    std::vector<TListedDevice>& devices)
{
    devices.clear();
    if (!library.Module) return DriverListResult::NotBound;
    uint32_t count = 0;
    if (library.FT_CreateDeviceInfoList(&count) != FT_OK) return DriverListResult::DriverError;
    if (count == 0) return DriverListResult::Ok;
    // An oversized count is refused before any allocation is made.
    if (count > kMaxDriverDevices) return DriverListResult::DriverError;
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    uint32_t filled = count;
    if (library.FT_GetDeviceInfoList(nodes.data(), &filled) != FT_OK)
        return DriverListResult::DriverError;
    filled = std::min(filled, count);
    for (uint32_t i = 0; i < filled; ++i) {
        TListedDevice device;
        device.Serial = NodeSerialText(nodes[i]);
        device.Description = NodeDescriptionText(nodes[i]);
        device.Flags = nodes[i].Flags;
        devices.push_back(std::move(device));
    }
    return DriverListResult::Ok;
}

DriverListResult ReadVendorDeviceList(const TVendorLibrary& library,
                                      std::vector<TListedDevice>& devices)
{
    devices.clear();
    if (!library.Module) return DriverListResult::NotBound;
    uint32_t count = LV_LIST_PRESET;
    if (library.LV_GetListDevices(LV_ALL_DEVICES, nullptr, &count) != 0)
        return DriverListResult::DriverError;
    if (count == 0) return DriverListResult::Ok;
    if (count > kMaxDriverDevices) return DriverListResult::DriverError;
    const uint32_t allocated = count;
    std::vector<VendorDeviceRecord> records(allocated);
    // Zero-filled, so a field the driver does not write reads as an empty text or device code 0.
    std::memset(records.data(), 0, records.size() * sizeof(VendorDeviceRecord));
    if (library.LV_GetListDevices(LV_ALL_DEVICES, records.data(), &count) != 0)
        return DriverListResult::DriverError;
    // The second call may report more records than were allocated; only the allocated ones are
    // read.
    count = std::min(count, allocated);
    for (uint32_t i = 0; i < count; ++i) {
        TListedDevice device;
        device.Serial = RecordSerialText(records[i]);
        device.DeviceCode = RecordDeviceCode(records[i]);
        devices.push_back(std::move(device));
    }
    return DriverListResult::Ok;
}
