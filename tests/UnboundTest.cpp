// With neither driver library bound, every channel operation and exchange fails without calling
// anything, and close leaves the record alone. This binary runs without any driver library on its
// search path.

#include "devices/Channel.h"
#include "devices/DriverBindings.h"
#include "devices/DriverLists.h"
#include "devices/Drivers.h"
#include "sessions/BootProtocol.h"

#include <gtest/gtest.h>

#include <array>

namespace {
class Unbound : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        const TDriverBindings bound = BindMissingDriverLibraries();
        if (bound.Ftdi || bound.Vendor) GTEST_SKIP() << "a driver library is installed here";
    }
    TDevEntry device{"1234", 7, GetParam()};
};

TEST_P(Unbound, ChannelOperationsFail)
{
    EXPECT_FALSE(ChannelOpen(device));
    EXPECT_FALSE(device.Channel.IsOpen());

    // A handle that claims to be open is not touched either: nothing can be called.
    const TDriver& driver = DriverFor(GetParam());
    int dummy = 0;
    void* handle = &dummy;
    uint32_t written = 77;
    const uint8_t data[20] = {};
    EXPECT_FALSE(driver.Write(handle, data, sizeof data, written));
    EXPECT_EQ(written, 77u);
    EXPECT_FALSE(ChannelSend(device.Channel, data, sizeof data));
    EXPECT_TRUE(ChannelSend(device.Channel, data, 0));  // nothing to send needs no driver

    std::array<uint8_t, 16> buffer;
    buffer.fill(0xAB);
    EXPECT_EQ(driver.Read(handle, buffer.data(), 8, 50, {}), 0u);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(driver.DiscardQueued(handle), 0u);

    driver.Close(handle);
    EXPECT_EQ(handle, &dummy);
}

TEST_P(Unbound, ExchangesReportNothingSent)
{
    QueryReplyBuffer buffer{};
    TTransport& line = device.Channel;
    EXPECT_FALSE(QueryVersion(line, CMD_READ_FIRMWARE_VERSION, buffer).Accepted);
    EXPECT_EQ(QueryProcessorId(line, buffer).Outcome, ProcessorIdOutcome::NotSent);
    const SectorExchangeResult erase = EraseSectorExchange(line, CMD_ERASE_SECTOR_V2, 4, 0x4000);
    EXPECT_FALSE(erase.Success);
    EXPECT_FALSE(erase.DeviceStatus);
    EXPECT_FALSE(SendControlCommand(line, CMD_FINISH));
    EXPECT_FALSE(ReadApplicationVersion(line, device.FirmwareVersion).Success);
    EXPECT_EQ(StartBootloaderExchange(line).Outcome, StartBootloaderOutcome::SendFailed);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Unbound, testing::Values(FtdiDriver, VendorDriver));

TEST(UnboundLists, AreNotAsked)
{
    if (FtdiLibrary.Module || VendorLibrary.Module) GTEST_SKIP();
    for (const int32_t kind : {FtdiDriver, VendorDriver}) {
        std::vector<TListedDevice> devices{{"x", "y", 0, 1}};
        EXPECT_EQ(DriverFor(kind).List(devices), DriverListResult::NotBound);
        EXPECT_TRUE(devices.empty());
    }
}
}  // namespace
