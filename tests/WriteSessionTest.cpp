// The firmware write session through the device hub, with no window, against the simulated
// driver libraries: what ends up in a device's flash, what the device was sent, and what the
// device's status, the log and the verdict say.

#include "core/Language.h"
#include "core/LogFormat.h"
#include "devices/DeviceList.h"
#include "platform/WindowThreadCall.h"
#include "sessions/BootProtocol.h"
#include "sessions/WriteProcess.h"
#include "tests/HubView.h"
#include "tests/ImageFiles.h"
#include "tests/SimSupport.h"
#include "tests/TestSupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {
using gxsim::Driver;
using gxsim::Mode;

constexpr uint32_t kBigProcessor = 0x26013F37;    // sectors 10-29, the first at 0xA000
constexpr uint32_t kSmallProcessor = 0x400FE000;  // 512-byte sectors from 0x4400

std::vector<uint8_t> EmbeddedPayload()
{
    return PlaceholderPayload(131072);  // the build packs the embedded image from it
}

// The lines with their "(% 6d)" elapsed time replaced by "(t)"; times, when given, receives the
// times in order. A time narrower than six places stays unmasked, so that the comparison shows it.
QStringList MaskTimes(const QStringList& lines, std::vector<int>* times = nullptr)
{
    static const QRegularExpression time(QStringLiteral("^\\(( *\\d+)\\)"));
    QStringList masked;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = time.match(line);
        if (!m.hasMatch() || m.capturedLength(1) < 6) {
            masked << line;
            continue;
        }
        if (times) times->push_back(m.captured(1).trimmed().toInt());
        masked << QStringLiteral("(t)") + line.mid(m.capturedEnd(0));
    }
    return masked;
}

class WriteSession : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BindSimulatorLibraries()); }

    SimSandbox sim;
    QTemporaryDir files;
    std::unique_ptr<HubView> view;
    int savedLanguage = CurrentLanguage;

    void SetUp() override { CurrentLanguage = kLanguageEnglish; }
    void TearDown() override
    {
        view.reset();
        CurrentLanguage = savedLanguage;
    }

    static gxsim::DeviceSetup Boot(std::string serial, Driver driver = Driver::Ftdi,
                                   uint32_t processor = kBigProcessor)
    {
        gxsim::DeviceSetup d = SimDevice(std::move(serial), driver);
        d.ProcessorId = processor;
        return d;
    }
    // Creates the hub and waits for its first pass. image: the file every session writes; none
    // for the embedded image.
    void Open(std::optional<QString> image = std::nullopt,
              const std::function<void(DeviceHub&)>& prepare = {})
    {
        view = std::make_unique<HubView>(std::move(image));
        if (prepare) prepare(Hub());
        ASSERT_TRUE(WaitPassEnd());
    }
    void OpenWithImage(const QString& path, const std::function<void(DeviceHub&)>& prepare = {})
    {
        Open(path, prepare);
    }
    DeviceHub& Hub() const { return view->Hub(); }
    const TDeviceList& List() const { return Hub().DeviceList; }
    bool WaitPassEnd()
    {
        return WaitFor([&] { return !Hub().DevTimer()->isActive() && !Hub().CurrentScan(); },
                       60000);
    }
    void Notify()
    {
        Hub().DeviceChanged();
        ASSERT_TRUE(WaitPassEnd());
    }
    TDevEntry* Device(int32_t serial) const { return FindDeviceBySerial(List(), serial); }
    // No session runs for the device any more (or its record is gone).
    bool Ended(const TDevEntry* device) const { return !Hub().Listed(device) || !device->Writer; }
    // Asks for the device's write, as its button does, and waits until its session has ended.
    void Write(int32_t serial)
    {
        TDevEntry* device = Device(serial);
        ASSERT_NE(device, nullptr);
        Hub().WriteDevice(device);
        ASSERT_NE(device->Writer, nullptr) << "no session started";
        ASSERT_TRUE(WaitFor([&] { return Ended(device); }, 120000));
    }
    const HubView::DeviceState& State(int32_t serial) const
    {
        static const HubView::DeviceState none{QStringLiteral("(not shown)"), -1, -1, -1};
        const HubView::DeviceState* state = view->StateOf(Device(serial));
        return state ? *state : none;
    }
    QString Status(int32_t serial) const { return State(serial).Status; }
    int StatusKind(int32_t serial) const { return State(serial).StatusKind; }
    QStringList Lines() const { return view->Lines; }
    QStringList LinesOf(int32_t serial) const { return view->LinesOf(serial); }
    int LineKind(const QString& line) const { return view->KindOf(line); }
    // The verdicts of the device's sessions, oldest first.
    std::vector<WriteResult> ResultsOf(int32_t serial) const
    {
        std::vector<WriteResult> mine;
        for (const WriteResult& r : view->Results)
            if (r.Serial == serial) mine.push_back(r);
        return mine;
    }
    // The packets the device received since it was written to, by command.
    std::vector<gxsim::JournalEntry> Packets(std::string_view serial) const
    {
        return sim.Journal(serial, "packet");
    }
    std::vector<int> Commands(std::string_view serial) const { return sim.Commands(serial); }
    int Count(std::string_view serial, int command) const
    {
        const std::vector<int> all = Commands(serial);
        return static_cast<int>(std::count(all.begin(), all.end(), command));
    }
    // An image file for the sessions.
    QString ImageFile(const std::vector<uint8_t>& payload, const char* version = "GXST-1.50")
    {
        const QString path = files.filePath(QStringLiteral("image%1.eraw").arg(++imageCount_));
        EXPECT_TRUE(WritePackedImage(path, payload, version));
        return path;
    }
    // Fills the device's flash with something other than the erased state, so that a missed erase
    // or a stray write shows.
    void FillFlash(std::string_view serial, uint8_t value)
    {
        const size_t size = sim.Flash(serial).size();
        ASSERT_GT(size, 0u);
        ASSERT_TRUE(sim.Folder().WriteFlash(serial, 0, std::vector<uint8_t>(size, value)));
    }

private:
    int imageCount_ = 0;
};

// ---- A whole write, through either library ----

class WholeWrite : public WriteSession, public testing::WithParamInterface<Driver> {};

TEST_P(WholeWrite, PutsTheEmbeddedImageExactlyWhereTheMapSaysAndNothingElse)
{
    sim.Add(Boot("3001", GetParam()));
    FillFlash("3001", 0x5A);
    Open();
    sim.ClearJournal("3001");
    Write(3001);

    // Flash: sectors 10-19 erased and written, the payload from 0xA000; nothing else touched.
    const std::vector<uint8_t> flash = sim.Flash("3001");
    const std::vector<uint8_t> payload = EmbeddedPayload();
    ASSERT_EQ(flash.size(), 0x80000u);
    for (uint32_t a = 0; a < 0xA000; ++a) ASSERT_EQ(flash[a], 0x5A) << std::hex << a;
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), flash.begin() + 0xA000));
    for (uint32_t a = 0xA000 + 131072; a < 0x30000; ++a) ASSERT_EQ(flash[a], 0xFF) << std::hex << a;
    for (uint32_t a = 0x30000; a < flash.size(); ++a) ASSERT_EQ(flash[a], 0x5A) << std::hex << a;

    // What the device received: ten erases and 304 parts of the second command set, in order,
    // then the finish command, and the channel closed.
    const std::vector<gxsim::JournalEntry> packets = Packets("3001");
    ASSERT_EQ(packets.size(), 10u + 304u + 1u);
    int sector = 9;
    uint32_t next = 0;
    for (const gxsim::JournalEntry& p : packets) {
        if (p.Command() == CMD_ERASE_SECTOR_V2) {
            EXPECT_EQ(p.Sector(), ++sector);
            next = p.Address();
        } else if (p.Command() == CMD_WRITE_PART_V2) {
            EXPECT_EQ(p.Sector(), sector);
            EXPECT_EQ(p.Address(), next);
            next += 512;
        }
        EXPECT_EQ(p.Status(), STATUS_ACCEPTED) << p.Line;
    }
    EXPECT_EQ(sector, 19);
    EXPECT_EQ(packets.back().Command(), CMD_FINISH);
    EXPECT_EQ(sim.Journal("3001").back().Kind, "close");

    // The status, the verdict and the log.
    EXPECT_EQ(Status(3001), QStringLiteral("Firmware updating is successfully completed"));
    EXPECT_EQ(StatusKind(3001), Success);
    EXPECT_EQ(State(3001).Progress, 100);
    const std::vector<WriteResult> results = ResultsOf(3001);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Code, kWriteOk);
    EXPECT_EQ(results[0].LastStatus, STATUS_ACCEPTED);
    EXPECT_EQ(results[0].SectorsWritten, 10);
    EXPECT_EQ(results[0].PartsWritten, 304);
    EXPECT_EQ(results[0].PartsTotal, 304);
    EXPECT_EQ(results[0].SerialText, "3001");
    EXPECT_TRUE(results[0].ImageSource.isEmpty());
    QStringList lines = LinesOf(3001);
    lines = lines.mid(lines.indexOf(QStringLiteral("Starting firmware updating")));
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Starting firmware updating"));
    EXPECT_EQ(lines[1], QStringLiteral("Updating sectors from 10 to 19"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\( *\\d+\\)Firmware is successfully loaded$"))
                    .match(lines.last())
                    .hasMatch())
        << lines.last().toStdString();
    EXPECT_EQ(
        lines.filter(QRegularExpression(QStringLiteral("^\\( *\\d+\\)\\tPart \\d+ of 64$"))).size(),
        4 * 64);
    EXPECT_EQ(
        lines.filter(QRegularExpression(QStringLiteral("^\\( *\\d+\\)\\tPart \\d+ of 8$"))).size(),
        6 * 8);
    EXPECT_TRUE(
        lines.contains(QRegularExpression(QStringLiteral("^\\( *\\d+\\) Erasing sector 10: ОК$"))));
    EXPECT_TRUE(
        lines.contains(QRegularExpression(QStringLiteral("^\\( *\\d+\\) Sector 19 recorded$"))));
    // The session loaded the image on the hub's thread: the provider's lines for it.
    EXPECT_TRUE(Lines().contains(Line("Device -------\tFirmware is loaded from resources")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Sending command to application starting")));
}

INSTANTIATE_TEST_SUITE_P(Drivers, WholeWrite, testing::Values(Driver::Ftdi, Driver::Vendor),
                         [](const testing::TestParamInfo<Driver>& info) {
                             return std::string(gxsim::DriverName(info.param));
                         });

// ---- Sectors ----

TEST_F(WriteSession, AnEmptySectorBetweenWrittenOnesIsSkippedAndCountsForTheProgress)
{
    sim.Add(Boot("3101", Driver::Vendor, kSmallProcessor));
    std::vector<uint8_t> payload(3 * 512, 0x21);
    std::fill(payload.begin() + 512, payload.begin() + 1024, 0xFF);  // sector 1 stays erased
    OpenWithImage(ImageFile(payload));
    sim.ClearJournal("3101");
    Write(3101);
    EXPECT_EQ(Status(3101), QStringLiteral("Firmware updating is successfully completed"));
    const QStringList lines = LinesOf(3101);
    EXPECT_TRUE(lines.contains(QStringLiteral("Updating sectors from 0 to 2")));
    EXPECT_TRUE(lines.contains(
        QRegularExpression(QStringLiteral("^\\( *\\d+\\) Sector 1 empty\\. Skip\\.$"))));
    std::set<int> erased;
    for (const gxsim::JournalEntry& p : Packets("3101"))
        if (p.Command() == CMD_ERASE_SECTOR_V2) erased.insert(p.Sector());
    EXPECT_EQ(erased, (std::set<int>{0, 2}));
    EXPECT_EQ(Count("3101", CMD_WRITE_PART_V2), 2);
    EXPECT_EQ(State(3101).Progress, 100);
    const std::vector<uint8_t> flash = sim.Flash("3101");
    EXPECT_EQ(flash[0x4400], 0x21);
    EXPECT_EQ(flash[0x4800], 0x21);
}

// ---- The log of a session, line by line ----

struct LogCase {
    const char* name;
    Driver driver;
    std::vector<std::string> faults;
    const char* panel;
    // The device's lines from message 15 on, elapsed times masked; a line written in red starts
    // with "!" here.
    std::vector<const char*> lines;
};
class SessionLog : public WriteSession, public testing::WithParamInterface<LogCase> {};

TEST_P(SessionLog, NamesEveryStepInItsOrderWithRisingTimes)
{
    const LogCase& c = GetParam();
    // Three 512-byte sectors, each one part: 0 and 2 written, 1 left erased between them.
    gxsim::DeviceSetup device = Boot("3151", c.driver, kSmallProcessor);
    device.Faults = c.faults;
    sim.Add(device);
    std::vector<uint8_t> payload(3 * 512, 0x21);
    std::fill(payload.begin() + 512, payload.begin() + 1024, 0xFF);
    OpenWithImage(ImageFile(payload));
    Write(3151);
    EXPECT_EQ(Status(3151), QString::fromUtf8(c.panel));

    // The device's lines and their kinds, from the request on.
    const QString prefix = LogLinePrefix(3151);
    QStringList lines;
    std::vector<int> colours;
    for (qsizetype i = 0; i < view->Lines.size(); ++i) {
        if (!view->Lines[i].startsWith(prefix)) continue;
        lines << view->Lines[i].mid(prefix.size());
        colours.push_back(view->Kinds[static_cast<size_t>(i)]);
    }
    const qsizetype start = lines.indexOf(QStringLiteral("Starting firmware updating"));
    ASSERT_GE(start, 0);
    lines = lines.mid(start);
    colours.erase(colours.begin(), colours.begin() + start);

    QStringList expected;
    std::vector<int> expectedColours;
    for (const char* line : c.lines) {
        const bool red = line[0] == '!';
        expected << QString::fromUtf8(red ? line + 1 : line);
        expectedColours.push_back(red ? Error : Normal);
    }
    std::vector<int> times;
    EXPECT_EQ(MaskTimes(lines, &times), expected);
    EXPECT_EQ(colours, expectedColours);
    // Every time counts from the session's start, the verdict's too: none goes back.
    EXPECT_EQ(times.size(),
              static_cast<size_t>(expected.filter(QRegularExpression("^\\(t\\)")).size()));
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, SessionLog,
    testing::Values(
        LogCase{"Whole",
                Driver::Vendor,
                {},
                "Firmware updating is successfully completed",
                {"Starting firmware updating", "Updating sectors from 0 to 2",
                 "(t) Updating sector 0:", "(t) Erasing sector 0...", "(t) Erasing sector 0: ОК",
                 "(t) Recording sector 0:", "(t)\tPart 0 of 1", "(t) Sector 0 recorded",
                 "(t) Updating sector 1:", "(t) Sector 1 empty. Skip.",
                 "(t) Updating sector 2:", "(t) Erasing sector 2...", "(t) Erasing sector 2: ОК",
                 "(t) Recording sector 2:", "(t)\tPart 0 of 1", "(t) Sector 2 recorded",
                 "(t)Firmware is successfully loaded"}},
        // A status other than 131 and 138 fails the erase; the session stops at that sector.
        LogCase{"EraseRefused",
                Driver::Ftdi,
                {"status:130 cmd=6 sector=2"},
                "Error 5 of firmware updating",
                {"Starting firmware updating", "Updating sectors from 0 to 2",
                 "(t) Updating sector 0:", "(t) Erasing sector 0...", "(t) Erasing sector 0: ОК",
                 "(t) Recording sector 0:", "(t)\tPart 0 of 1", "(t) Sector 0 recorded",
                 "(t) Updating sector 1:", "(t) Sector 1 empty. Skip.", "(t) Updating sector 2:",
                 "(t) Erasing sector 2...", "!(t) Erasing sector 2: Error!",
                 "!(t)Error 5 of firmware updating. Last response code of the device 130"}},
        // No reply at all: the last status is still the one of the sector before.
        LogCase{"EraseUnanswered",
                Driver::Vendor,
                {"silent cmd=6 sector=2"},
                "Error 5 of firmware updating",
                {"Starting firmware updating", "Updating sectors from 0 to 2",
                 "(t) Updating sector 0:", "(t) Erasing sector 0...", "(t) Erasing sector 0: ОК",
                 "(t) Recording sector 0:", "(t)\tPart 0 of 1", "(t) Sector 0 recorded",
                 "(t) Updating sector 1:", "(t) Sector 1 empty. Skip.", "(t) Updating sector 2:",
                 "(t) Erasing sector 2...", "!(t) Erasing sector 2: Error!",
                 "!(t)Error 5 of firmware updating. Last response code of the device 128"}}),
    [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST_F(WriteSession, AProtectedSectorIsLoggedAndTheSessionGoesOn)
{
    gxsim::DeviceSetup device = Boot("3201", Driver::Ftdi, kSmallProcessor);
    device.ProtectedSectors = {0};
    sim.Add(device);
    OpenWithImage(ImageFile(std::vector<uint8_t>(1024, 0x31)));
    Write(3201);
    const QStringList lines = LinesOf(3201);
    const qsizetype protectedLine = lines.indexOf(
        QRegularExpression(QStringLiteral("^\\( *\\d+\\) Sector is protected from erasure$")));
    ASSERT_GE(protectedLine, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\( *\\d+\\) Erasing sector 0: ОК$"))
                    .match(lines.value(protectedLine + 1))
                    .hasMatch());
    EXPECT_TRUE(lines.contains(
        QRegularExpression(QStringLiteral("^\\( *\\d+\\) Sector is protected from record$"))));
    EXPECT_EQ(LineKind(LogLinePrefix(3201) + lines[protectedLine]), Error);
    EXPECT_EQ(Status(3201), QStringLiteral("Firmware updating is successfully completed"));
    EXPECT_EQ(Count("3201", CMD_FINISH), 1);
}

TEST_F(WriteSession, ALockedReplyToAPartShowsTheLockMessages)
{
    gxsim::DeviceSetup device = Boot("3301", Driver::Vendor, kSmallProcessor);
    device.Faults = {"status:138 cmd=7 sector=1"};
    sim.Add(device);
    OpenWithImage(ImageFile(std::vector<uint8_t>(1024, 0x41)));
    Write(3301);
    EXPECT_EQ(Status(3301), QStringLiteral("Device is locked"));
    EXPECT_EQ(StatusKind(3301), Error);
    const QStringList lines = LinesOf(3301);
    EXPECT_EQ(lines.last(), QStringLiteral("Device settings are protected"));
    EXPECT_TRUE(lines.contains(QRegularExpression(
        QStringLiteral("^\\( *\\d+\\) Sector recording error 1 \\(14, 14, 138, 1, 17920\\)$"))));
    const std::vector<int> commands = Commands("3301");
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), CMD_ABORT);
    EXPECT_EQ(Count("3301", CMD_FINISH), 0);
}

struct StartAppCase {
    bool ticked;
    std::vector<int> tail;  // the last commands the device received
};
class StartApplication : public WriteSession, public testing::WithParamInterface<StartAppCase> {};

TEST_P(StartApplication, FollowsTheOptionAtTheEndOfTheSession)
{
    sim.Add(Boot("3401", Driver::Ftdi, kSmallProcessor));
    OpenWithImage(ImageFile(std::vector<uint8_t>(512, 0x51)),
                  [](DeviceHub& hub) { hub.SetStartApplication(GetParam().ticked); });
    Write(3401);
    std::vector<int> commands = Commands("3401");
    ASSERT_GE(commands.size(), GetParam().tail.size());
    commands.erase(commands.begin(), commands.end() - static_cast<long>(GetParam().tail.size()));
    EXPECT_EQ(commands, GetParam().tail);
    EXPECT_EQ(LinesOf(3401).contains(QStringLiteral("Sending command to application starting")),
              GetParam().ticked);
    EXPECT_EQ(sim.Device("3401").NextMode,
              GetParam().ticked ? Mode::Application : Mode::Bootloader);
}

INSTANTIATE_TEST_SUITE_P(
    Box, StartApplication,
    testing::Values(StartAppCase{false, {CMD_WRITE_PART_V2, CMD_FINISH}},
                    StartAppCase{true, {CMD_WRITE_PART_V2, CMD_FINISH, CMD_START_APPLICATION}}),
    [](const testing::TestParamInfo<StartAppCase>& info) {
        return std::string(info.param.ticked ? "Ticked" : "Cleared");
    });

// ---- Before the device is opened ----

TEST_F(WriteSession, ADeviceThatDoesNotOpenIsError7)
{
    sim.Add(Boot("3501", Driver::Vendor));
    Open();
    sim.Set("3501", [](gxsim::DeviceSetup& d) { d.OpenFails = true; });
    sim.ClearJournal("3501");
    Write(3501);
    EXPECT_EQ(Status(3501), QStringLiteral("Error 7 of firmware updating"));
    const QStringList lines = LinesOf(3501);
    EXPECT_TRUE(lines.contains(QStringLiteral("Disable to open device")));
    EXPECT_EQ(LineKind(LogLinePrefix(3501) + QStringLiteral("Disable to open device")), Error);
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral(
                "^\\( *\\d+\\)Error 7 of firmware updating\\. Last response code of the device 0$"))
            .match(lines.last())
            .hasMatch())
        << lines.last().toStdString();
    EXPECT_TRUE(Packets("3501").empty());
}

struct EarlyCase {
    const char* name;
    const char* deviceFirmware;
    bool missingFile;    // external mode with no such file
    bool erasedImage;    // an image of nothing but 0xFF
    const char* status;  // on the panel
};
class BeforeOpening : public WriteSession, public testing::WithParamInterface<EarlyCase> {};

TEST_P(BeforeOpening, EndsWithoutOpeningTheDevice)
{
    gxsim::DeviceSetup device = Boot("3601", Driver::Ftdi);
    device.Firmware = GetParam().deviceFirmware;
    sim.Add(device);
    if (GetParam().missingFile)
        OpenWithImage(files.filePath(QStringLiteral("nowhere.eraw")));
    else if (GetParam().erasedImage)
        OpenWithImage(ImageFile(std::vector<uint8_t>(4096, 0xFF), "GXST-1.44"));
    else
        Open();
    sim.ClearJournal("3601");
    Write(3601);
    EXPECT_EQ(Status(3601), QString::fromUtf8(GetParam().status));
    EXPECT_EQ(StatusKind(3601), Error);
    EXPECT_TRUE(sim.Journal("3601").empty());  // never opened
}

INSTANTIATE_TEST_SUITE_P(Codes, BeforeOpening,
                         testing::Values(EarlyCase{"NotCompatible", "GXLV-9.00", false, false,
                                                   "Firmware and device is not compatible"},
                                         EarlyCase{"LoadFailed", "GXST-1.40", true, false,
                                                   "Error 1 of firmware updating"},
                                         EarlyCase{"NothingToWrite", "GXST-1.40", false, true,
                                                   "Error 4 of firmware updating"}),
                         [](const testing::TestParamInfo<EarlyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WriteSession, IncompatibleFirmwareIsLoggedWithMessage22)
{
    gxsim::DeviceSetup device = Boot("3602", Driver::Ftdi);
    device.Firmware = "GXLV-9.00";
    sim.Add(device);
    Open();
    Write(3602);
    EXPECT_EQ(LinesOf(3602).last(),
              QStringLiteral("Device is not compatible with firmware version"));
    // The command line's "dontcheckcpbl" lets the same firmware through.
    view.reset();
    Open(std::nullopt, [](DeviceHub& hub) { hub.SkipCompatibilityCheck = true; });
    Write(3602);
    EXPECT_EQ(Status(3602), QStringLiteral("Firmware updating is successfully completed"));
}

// ---- The command set ----

struct CommandSetCase {
    const char* name;
    uint32_t processor;
    const char* bootloader;
    const char* deviceFirmware;
    const char* image;
    uint16_t erase;
    uint16_t write;
    int firstSector;
};
class CommandSet : public WriteSession, public testing::WithParamInterface<CommandSetCase> {};

TEST_P(CommandSet, IsChosenByTheProcessorOrByGxlvWithBootloader104)
{
    const CommandSetCase& c = GetParam();
    gxsim::DeviceSetup device = Boot("3701", Driver::Vendor, c.processor);
    device.Bootloader = c.bootloader;
    device.Firmware = c.deviceFirmware;
    sim.Add(device);
    OpenWithImage(ImageFile(std::vector<uint8_t>(4096, 0x61), c.image));
    sim.ClearJournal("3701");
    Write(3701);
    EXPECT_EQ(Status(3701), QStringLiteral("Firmware updating is successfully completed"));
    EXPECT_EQ(Count("3701", c.erase), 1);
    EXPECT_EQ(Count("3701", c.write), 8);
    EXPECT_EQ(Packets("3701").front().Sector(), c.firstSector);
    const bool known = c.processor == kBigProcessor;
    const QString unknown =
        QStringLiteral("Unknown processor ID ") +
        QStringLiteral("%1").arg(c.processor, 8, 16, QLatin1Char('0')).toUpper();
    EXPECT_EQ(LinesOf(3701).contains(unknown), !known);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, CommandSet,
    testing::Values(CommandSetCase{"ListedProcessor", kBigProcessor, "GXBL-1.00", "GXST-1.40",
                                   "GXST-1.50", CMD_ERASE_SECTOR_V2, CMD_WRITE_PART_V2, 10},
                    CommandSetCase{"GxlvWith104", 0x12345678, "GXBL-1.04", "GXLV-9.00", "GXLV-9.10",
                                   CMD_ERASE_SECTOR_V2, CMD_WRITE_PART_V2, 4},
                    CommandSetCase{"GxlvWith103", 0x12345678, "GXBL-1.03", "GXLV-8.00", "GXLV-8.50",
                                   CMD_ERASE_SECTOR_V1, CMD_WRITE_PART_V1, 4},
                    CommandSetCase{"OtherFamily", 0x12345678, "GXBL-1.05", "GXST-1.40", "GXST-1.50",
                                   CMD_ERASE_SECTOR_V1, CMD_WRITE_PART_V1, 4}),
    [](const testing::TestParamInfo<CommandSetCase>& info) {
        return std::string(info.param.name);
    });

// ---- Presses, unplugging, several devices ----

TEST_F(WriteSession, ASecondRequestWhileWritingStartsNothing)
{
    sim.Add(Boot("3801", Driver::Ftdi));
    Open();
    TDevEntry* device = Device(3801);
    Hub().WriteDevice(device);
    ASSERT_NE(device->Writer, nullptr);
    EXPECT_EQ(State(3801).Sessions, 1);
    EXPECT_EQ(Status(3801), QStringLiteral("Updating firmware..."));
    EXPECT_EQ(StatusKind(3801), Success);
    const TWorkerThread* session = device->Writer;
    Hub().WriteDevice(device);
    EXPECT_EQ(device->Writer, session);
    Hub().StartFirmwareWrite(*device);
    EXPECT_EQ(LinesOf(3801).last(), QStringLiteral("Firmware is loading"));
    ASSERT_TRUE(WaitFor([&] { return !device->Writer; }, 60000));
    EXPECT_EQ(State(3801).Sessions, 1);
    EXPECT_EQ(ResultsOf(3801).size(), 1u);
    EXPECT_EQ(LinesOf(3801).count(QStringLiteral("Starting firmware updating")), 1);
    EXPECT_EQ(Count("3801", CMD_FINISH), 1);
}

// The device's reply to a part of sector 12 is late: it is unplugged while the session waits for
// it, and the scan that notices asks the session to stop.
gxsim::DeviceSetup SlowAtSector12(std::string serial)
{
    gxsim::DeviceSetup d = SimDevice(std::move(serial), Driver::Ftdi);
    d.Faults = {"delay:900 cmd=7 sector=12"};
    return d;
}

bool WaitForPart(const SimSandbox& sim, std::string_view serial, int sector)
{
    return WaitFor(
        [&] {
            for (const gxsim::JournalEntry& e : sim.Journal(serial, "packet"))
                if (e.Command() == CMD_WRITE_PART_V2 && e.Sector() == sector) return true;
            return false;
        },
        60000);
}

TEST_F(WriteSession, AnUnpluggedDeviceIsAbortedReportedAsAnErrorAndRemoved)
{
    sim.Add(SlowAtSector12("3901"));
    Open();
    TDevEntry* device = Device(3901);
    Hub().WriteDevice(device);
    ASSERT_TRUE(WaitForPart(sim, "3901", 12));
    sim.Unplug("3901");
    Hub().DeviceChanged();
    ASSERT_TRUE(WaitFor([&] { return Device(3901) == nullptr; }, 60000));
    const QStringList lines = LinesOf(3901);
    const qsizetype error = lines.indexOf(QRegularExpression(QStringLiteral(
        "^\\( *\\d+\\)Error 2 of firmware updating\\. Last response code of the device 128$")));
    ASSERT_GE(error, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(error + 1), QStringLiteral("Device disconnected"));
    EXPECT_TRUE(lines.filter(QStringLiteral("successfully")).isEmpty());
    EXPECT_EQ(view->Removed, std::vector<const TDevEntry*>{device});  // after its verdict
    ASSERT_EQ(ResultsOf(3901).size(), 1u);
    EXPECT_EQ(ResultsOf(3901)[0].Code, kWriteStopped);
    EXPECT_EQ(Count("3901", CMD_FINISH), 0);
    EXPECT_EQ(Count("3901", CMD_START_APPLICATION), 0);
    // Stopped within the late part: the part was not sent again.
    int sector12 = 0;
    for (const gxsim::JournalEntry& e : Packets("3901"))
        if (e.Sector() == 12 && e.Command() == CMD_WRITE_PART_V2) ++sector12;
    EXPECT_EQ(sector12, 1);
}

TEST_F(WriteSession, AListThatCannotBeReadLeavesARunningSessionAlone)
{
    // The FTDI driver's list fails while a device of its is written: that says nothing about the
    // device, which still answers. Its session goes on to the end.
    sim.Add(SlowAtSector12("3951"));
    Open();
    TDevEntry* device = Device(3951);
    Hub().WriteDevice(device);
    ASSERT_TRUE(WaitForPart(sim, "3951", 12));
    std::string error;
    ASSERT_TRUE(sim.Folder().UpdateLibrary([](gxsim::LibrarySetup& l) { l.FtdiCountFails = true; },
                                           &error));
    Hub().DeviceChanged();
    ASSERT_TRUE(WaitFor(
        [&] { return !device->Writer && !Hub().CurrentScan() && !Hub().DevTimer()->isActive(); },
        60000));
    EXPECT_EQ(Device(3951), device);
    EXPECT_FALSE(device->Detached);
    EXPECT_EQ(Status(3951), QStringLiteral("Firmware updating is successfully completed"));
    EXPECT_EQ(Count("3951", CMD_FINISH), 1);
    EXPECT_EQ(Count("3951", CMD_ABORT), 0);
    EXPECT_EQ(Lines().count(Line("Device    3951\tDevice disconnected")), 0);
}

// Two devices that share a number are two records, each paired with its own device: unplugging
// one neither stops the other's session nor leaves a record that hides the live device.
struct TwinCase {
    const char* name;
    gxsim::DeviceSetup unplugged;
    gxsim::DeviceSetup written;
};
class Twins : public WriteSession, public testing::WithParamInterface<TwinCase> {};

TEST_P(Twins, UnpluggingOneLeavesTheOthersSessionAlone)
{
    const TwinCase& c = GetParam();
    sim.Add(c.unplugged);
    sim.Add(c.written);
    Open();
    ASSERT_EQ(List().size(), 2u);
    TDevEntry* gone = List()[0].get();
    TDevEntry* written = List()[1].get();
    ASSERT_EQ(KeyOf(*written).SerialText, c.written.ListedSerialText());
    const int32_t number = written->SerialNumber;
    ASSERT_EQ(gone->SerialNumber, number);
    Hub().WriteDevice(written);
    ASSERT_TRUE(WaitForPart(sim, c.written.Serial, 12));
    sim.Unplug(c.unplugged.Serial);
    Hub().DeviceChanged();
    ASSERT_TRUE(WaitFor([&] { return List().size() == 1 && !written->Writer; }, 60000));
    EXPECT_EQ(List()[0].get(), written);
    EXPECT_EQ(view->Removed, std::vector<const TDevEntry*>{gone});
    ASSERT_NE(view->StateOf(written), nullptr);
    EXPECT_EQ(view->StateOf(written)->Status,
              QStringLiteral("Firmware updating is successfully completed"));
    EXPECT_EQ(Count(c.written.Serial, CMD_FINISH), 1);
    EXPECT_EQ(Lines().count(LogLinePrefix(number) + QStringLiteral("Device disconnected")), 1);
}

gxsim::DeviceSetup ListedAs(std::string name, Driver driver, std::string listed)
{
    gxsim::DeviceSetup d = SlowAtSector12(std::move(name));
    d.Kind = driver;
    d.ListedSerial = std::move(listed);
    return d;
}

INSTANTIATE_TEST_SUITE_P(SharedNumbers, Twins,
                         testing::Values(
                             // Both serial texts read as -1.
                             TwinCase{"BothMinusOne", SlowAtSector12("-1"), SlowAtSector12("ABC")},
                             // One number through both libraries (FTDI devices are listed first).
                             TwinCase{"BothLibraries", ListedAs("4601", Driver::Ftdi, ""),
                                      ListedAs("v4601", Driver::Vendor, "4601")}),
                         [](const testing::TestParamInfo<TwinCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WriteSession, ADeviceFoundGoneRightAfterItsSessionEndedGoesWithThatPass)
{
    // The session's end is handled while a pass still lists the devices; the pass then finds the
    // device gone and marks it detached, from its own thread. (Run under ThreadSanitizer, this
    // also shows whether the end handler reads the detached flag under the device list's lock.)
    sim.Add(Boot("4501", Driver::Vendor, kSmallProcessor));
    OpenWithImage(ImageFile(std::vector<uint8_t>(512, 0x45)));
    sim.ClearJournal("4501");
    TDevEntry* device = Device(4501);
    ASSERT_NE(device, nullptr);
    Hub().WriteDevice(device);
    // Served call by call until the device is closed: then only the session's end handler waits.
    const auto closed = [&] {
        const std::vector<gxsim::JournalEntry> journal = sim.Journal("4501");
        return !journal.empty() && journal.back().Kind == "close";
    };
    bool ended = false;
    for (int call = 0; call < 50 && !ended; ++call) {
        ASSERT_TRUE(WaitUnserved([] { return PendingWindowThreadCalls() == 1; }));
        ended = closed();
        if (!ended) ServeWindowThreadCalls(&Hub());
    }
    ASSERT_TRUE(ended);

    sim.Unplug("4501");
    // A new FTDI device whose description the driver reads only at its fourth list: the pass
    // lists for some 300 ms before it compares what it found with the known devices.
    gxsim::DeviceSetup late = SimDevice("4502", Driver::Ftdi);
    late.LateDescription = 3;
    sim.Add(late);
    Hub().StartScan();
    ASSERT_NE(Hub().CurrentScan(), nullptr);
    EXPECT_EQ(ServeWindowThreadCalls(&Hub()), 1u);  // the session's end, while the pass lists
    EXPECT_EQ(Device(4501), device);                // not known to be gone yet: it stays
    EXPECT_EQ(Status(4501), QStringLiteral("Firmware updating is successfully completed"));
    ASSERT_TRUE(WaitPassEnd());
    EXPECT_EQ(Device(4501), nullptr);  // the pass that found it gone removed it
    EXPECT_EQ(Lines().count(Line("Device    4501\tDevice disconnected")), 1);
    EXPECT_NE(Device(4502), nullptr);
}

TEST_F(WriteSession, SixteenDevicesAtOnceAreEachWrittenByteForByte)
{
    std::vector<std::string> serials;
    for (int i = 0; i < 16; ++i) {
        serials.push_back(std::to_string(4100 + i));
        sim.Add(Boot(serials.back(), i % 2 ? Driver::Vendor : Driver::Ftdi));
    }
    // Each written as the pass adds it ("Update automatically").
    Open(std::nullopt,
         [](DeviceHub& hub) { hub.WriteNewDevice = [](const TDevEntry&) { return true; }; });
    ASSERT_EQ(List().size(), 16u);
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(List().begin(), List().end(),
                               [](const auto& d) { return !d->Writer; });
        },
        180000));
    EXPECT_EQ(view->Results.size(), 16u);
    const std::vector<uint8_t> payload = EmbeddedPayload();
    for (const std::string& serial : serials) {
        const int32_t number = std::stoi(serial);
        EXPECT_EQ(Status(number), QStringLiteral("Firmware updating is successfully completed"))
            << serial;
        const std::vector<uint8_t> flash = sim.Flash(serial);
        ASSERT_GE(flash.size(), 0xA000u + payload.size());
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), flash.begin() + 0xA000)) << serial;
        EXPECT_EQ(Count(serial, CMD_WRITE_PART_V2), 304) << serial;
    }
}

// ---- Faults of the device and its cable ----

// The commands of the table below.
constexpr int kErase = CMD_ERASE_SECTOR_V2;
constexpr int kPart = CMD_WRITE_PART_V2;
constexpr int kFinish = CMD_FINISH;
constexpr int kAbort = CMD_ABORT;
constexpr int kStart = CMD_START_APPLICATION;

const char* const kSucceeded = "Firmware updating is successfully completed";

struct FaultCase {
    const char* name;
    std::vector<std::string> faults{};  // on a device with two sectors of one part each
    bool openFails = false;
    uint32_t unplugAfterParts = 0;
    bool startApplication = false;  // "Start application" ticked
    int code = 0;                   // the session's result code
    int lastStatus = 0;             // of the last erase or part reply that passed the header test
    const char* panel = kSucceeded;
    std::vector<int> commands{};  // every packet the device received during the session, in order
};
class Faults : public WriteSession,
               public testing::WithParamInterface<std::tuple<FaultCase, Driver>> {};

TEST_P(Faults, EndAsTheProtocolSays)
{
    const FaultCase& c = std::get<0>(GetParam());
    gxsim::DeviceSetup device = Boot("4301", std::get<1>(GetParam()), kSmallProcessor);
    device.Faults = c.faults;
    device.UnplugAfterParts = c.unplugAfterParts;
    sim.Add(device);
    OpenWithImage(ImageFile(std::vector<uint8_t>(1024, 0x71)),
                  [&](DeviceHub& hub) { hub.SetStartApplication(c.startApplication); });
    if (c.openFails) sim.Set("4301", [](gxsim::DeviceSetup& d) { d.OpenFails = true; });
    sim.ClearJournal("4301");
    // Nothing in this process listens for the simulator's device-change message, so no pass runs
    // meanwhile: a device that unplugs itself is never found gone, and its session ends by the
    // failed exchange, not by a stop request.
    Write(4301);
    ASSERT_NE(Device(4301), nullptr);

    const std::vector<WriteResult> results = ResultsOf(4301);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Code, c.code);
    EXPECT_EQ(static_cast<int>(results[0].LastStatus), c.lastStatus);
    EXPECT_EQ(Status(4301), QString::fromUtf8(c.panel));
    EXPECT_EQ(StatusKind(4301), c.code == 0 ? Success : Error);
    // The verdict's line: the lock message wins whatever the code.
    const QString verdict =
        c.code == 0 ? QStringLiteral("(t)Firmware is successfully loaded")
        : c.lastStatus == STATUS_DEVICE_LOCKED
            ? QStringLiteral("Device settings are protected")
            : QStringLiteral(
                  "(t)Error %1 of firmware updating. Last response code of the device %2")
                  .arg(c.code)
                  .arg(c.lastStatus);
    EXPECT_EQ(MaskTimes(LinesOf(4301)).last(), verdict);
    EXPECT_EQ(LinesOf(4301).contains(QStringLiteral("Sending command to application starting")),
              c.code == 0 && c.startApplication);

    EXPECT_EQ(Commands("4301"), c.commands);
    // However it ended, the session closed the device last (a refused open leaves nothing open).
    const std::vector<gxsim::JournalEntry> journal = sim.Journal("4301");
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().Kind, c.openFails ? "open_refused" : "close") << journal.back().Line;
}

// Without a fault the device receives: erase 0, part 0, erase 1, part 1, finish. A split reply
// comes as 7 bytes, then the other 7 400 ms later: the repeat waits for that rest and drops it,
// and then its own reply comes split again, three times over.
const FaultCase kFaultCases[] = {
    {.name = "SilentErase",
     .faults = {"silent cmd=6 sector=0"},
     .code = kWriteEraseFailed,
     .panel = "Error 5 of firmware updating",
     .commands = {kErase, kErase, kErase, kAbort}},
    {.name = "EraseAnsweredAtTheSecondAttempt",
     .faults = {"silent cmd=6 sector=0 attempt=1"},
     .lastStatus = STATUS_ACCEPTED,
     .commands = {kErase, kErase, kPart, kErase, kPart, kFinish}},
    {.name = "ShortEraseReplies",
     .faults = {"short:13 cmd=6 sector=1"},
     .code = kWriteEraseFailed,
     .lastStatus = STATUS_ACCEPTED,
     .panel = "Error 5 of firmware updating",
     .commands = {kErase, kPart, kErase, kErase, kErase, kAbort}},
    {.name = "SplitEraseReply",
     .faults = {"split:7:400 cmd=6 sector=0"},
     .code = kWriteEraseFailed,
     .panel = "Error 5 of firmware updating",
     .commands = {kErase, kErase, kErase, kAbort}},
    {.name = "EraseEchoesAnotherSector",
     .faults = {"wrong_sector cmd=6 sector=1"},
     .code = kWriteEraseFailed,
     .lastStatus = STATUS_ACCEPTED,
     .panel = "Error 5 of firmware updating",
     .commands = {kErase, kPart, kErase, kAbort}},
    {.name = "EraseRefused",
     .faults = {"status:130 cmd=6"},
     .code = kWriteEraseFailed,
     .lastStatus = 130,
     .panel = "Error 5 of firmware updating",
     .commands = {kErase, kAbort}},
    {.name = "SilentPart",
     .faults = {"silent cmd=7 sector=1"},
     .code = kWritePartFailed,
     .lastStatus = STATUS_ACCEPTED,
     .panel = "Error 6 of firmware updating",
     .commands = {kErase, kPart, kErase, kPart, kPart, kPart, kAbort}},
    {.name = "ShortPartReplies",
     .faults = {"short:13 cmd=7 sector=1"},
     .code = kWritePartFailed,
     .lastStatus = STATUS_ACCEPTED,
     .panel = "Error 6 of firmware updating",
     .commands = {kErase, kPart, kErase, kPart, kPart, kPart, kAbort}},
    {.name = "OneShortPartReply",
     .faults = {"short:13 cmd=7 attempt=1"},
     .lastStatus = STATUS_ACCEPTED,
     .commands = {kErase, kPart, kPart, kErase, kPart, kPart, kFinish}},
    {.name = "SplitPartReply",
     .faults = {"split:7:400 cmd=7 sector=1"},
     .code = kWritePartFailed,
     .lastStatus = STATUS_ACCEPTED,
     .panel = "Error 6 of firmware updating",
     .commands = {kErase, kPart, kErase, kPart, kPart, kPart, kAbort}},
    {.name = "PartEchoesAnotherAddress",
     .faults = {"wrong_address cmd=7"},
     .code = kWritePartFailed,
     .lastStatus = STATUS_ACCEPTED,
     .panel = "Error 6 of firmware updating",
     .commands = {kErase, kPart, kAbort}},
    {.name = "PartOtherStatus",
     .faults = {"status:129 cmd=7 sector=1"},
     .code = kWritePartFailed,
     .lastStatus = 129,
     .panel = "Error 6 of firmware updating",
     .commands = {kErase, kPart, kErase, kPart, kAbort}},
    {.name = "PartLocked",
     .faults = {"status:138 cmd=7"},
     .code = kWritePartFailed,
     .lastStatus = STATUS_DEVICE_LOCKED,
     .panel = "Device is locked",
     .commands = {kErase, kPart, kAbort}},
    {.name = "WrongPacketLength",
     .faults = {"packet_length:20 cmd=7"},
     .code = kWritePartFailed,
     .lastStatus = STATUS_ACCEPTED,
     .panel = "Error 6 of firmware updating",
     .commands = {kErase, kPart, kAbort}},
    {.name = "BadReplyChecksum",
     .faults = {"bad_checksum"},
     .lastStatus = STATUS_ACCEPTED,
     .commands = {kErase, kPart, kErase, kPart, kFinish}},
    // The driver refuses every write of a part: the device gets none of them.
    {.name = "FailingWrites",
     .faults = {"write_fail cmd=7"},
     .code = kWritePartFailed,
     .lastStatus = STATUS_ACCEPTED,
     .panel = "Error 6 of firmware updating",
     .commands = {kErase, kAbort}},
    {.name = "OneFailingWrite",
     .faults = {"write_fail cmd=7 attempt=1"},
     .lastStatus = STATUS_ACCEPTED,
     .commands = {kErase, kPart, kErase, kPart, kFinish}},
    {.name = "SplitControlReply",
     .faults = {"split:7 cmd=11"},
     .lastStatus = STATUS_ACCEPTED,
     .commands = {kErase, kPart, kErase, kPart, kFinish}},
    {.name = "SilentFinish",
     .faults = {"silent cmd=11"},
     .lastStatus = STATUS_ACCEPTED,
     .commands = {kErase, kPart, kErase, kPart, kFinish}},
    // The reply to the abort is not examined, and an abort that never arrives changes nothing.
    {.name = "SilentAbort",
     .faults = {"status:130 cmd=6 sector=1", "silent cmd=12"},
     .code = kWriteEraseFailed,
     .lastStatus = 130,
     .panel = "Error 5 of firmware updating",
     .commands = {kErase, kPart, kErase, kAbort}},
    {.name = "AbortNotWritten",
     .faults = {"status:130 cmd=6 sector=1", "write_fail cmd=12"},
     .code = kWriteEraseFailed,
     .lastStatus = 130,
     .panel = "Error 5 of firmware updating",
     .commands = {kErase, kPart, kErase}},
    // The start command follows whatever became of the finish command, and its own reply is not
    // examined either.
    {.name = "SilentStartApplication",
     .faults = {"silent cmd=13"},
     .startApplication = true,
     .lastStatus = STATUS_ACCEPTED,
     .commands = {kErase, kPart, kErase, kPart, kFinish, kStart}},
    {.name = "StartApplicationRefused",
     .faults = {"status:130 cmd=13"},
     .startApplication = true,
     .lastStatus = STATUS_ACCEPTED,
     .commands = {kErase, kPart, kErase, kPart, kFinish, kStart}},
    {.name = "StartApplicationAfterAnUnwrittenFinish",
     .faults = {"write_fail cmd=11"},
     .startApplication = true,
     .lastStatus = STATUS_ACCEPTED,
     .commands = {kErase, kPart, kErase, kPart, kStart}},
    // The device vanishes when its second part arrives: every attempt of that part finds it gone,
    // the part fails (code 6), and the abort cannot be sent. Were a pass to notice the unplug
    // while an FTDI read still waited, the stop would end the session with code 2 instead.
    {.name = "UnpluggedAfterAPart",
     .unplugAfterParts = 1,
     .code = kWritePartFailed,
     .lastStatus = STATUS_ACCEPTED,
     .panel = "Error 6 of firmware updating",
     .commands = {kErase, kPart, kErase}},
    {.name = "OpenFails",
     .openFails = true,
     .code = kWriteOpenFailed,
     .panel = "Error 7 of firmware updating",
     .commands = {}},
};

INSTANTIATE_TEST_SUITE_P(Rules, Faults,
                         testing::Combine(testing::ValuesIn(kFaultCases),
                                          testing::Values(Driver::Ftdi, Driver::Vendor)),
                         [](const testing::TestParamInfo<std::tuple<FaultCase, Driver>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    gxsim::DriverName(std::get<1>(info.param));
                         });

// ---- Closing the window while sessions run ----

TEST_F(WriteSession, ClosingTheHubAbortsEverySessionAndGivesEachItsVerdict)
{
    // Four sessions when the window closes: 4401 waits in its progress hand-over, 4403 in
    // whichever hand-over it has reached, and 4402 (FTDI) and 4404 (vendor library) in their
    // first part, for devices that have gone silent and answer not even the abort.
    const std::vector<std::string> all = {"4401", "4402", "4403", "4404"};
    const std::vector<std::string> silent = {"4402", "4404"};
    for (const std::string& serial : all) {
        gxsim::DeviceSetup device =
            Boot(serial, serial == "4401" || serial == "4402" ? Driver::Ftdi : Driver::Vendor);
        if (std::count(silent.begin(), silent.end(), serial))
            device.Faults = {"silent cmd=7", "silent cmd=12"};
        sim.Add(device);
    }
    // Two sectors of 4 KB, 16 parts: every part moves the progress bar.
    OpenWithImage(ImageFile(std::vector<uint8_t>(8192, 0x77)));
    for (const std::string& serial : all) sim.ClearJournal(serial);

    const auto parts = [&](std::string_view serial) { return Count(serial, CMD_WRITE_PART_V2); };
    // Every session waits for the window thread, or for its silent device.
    const auto held = [&] {
        const auto waitingForDevice = std::count_if(
            silent.begin(), silent.end(), [&](const std::string& s) { return parts(s) > 0; });
        return PendingWindowThreadCalls() + static_cast<size_t>(waitingForDevice) == all.size();
    };
    // From the presses on, the window thread serves the sessions in rounds only: a round lets
    // each waiting session go on to its next hand-over, and the next round begins once all are
    // held again. All four take the same steps, so the silent devices get their first part in
    // the round in which 4401 sends its own; 4401 then waits in the hand-over that follows a
    // part, the progress update, until the window closes.
    for (const std::string& serial : all) Hub().WriteDevice(Device(std::stoi(serial)));
    bool partSent = false;
    for (int round = 0; round < 50 && !partSent; ++round) {
        ASSERT_TRUE(WaitUnserved(held))
            << "round " << round << ": " << PendingWindowThreadCalls() << " calls waiting";
        partSent = parts("4401") > 0;
        if (!partSent) ServeWindowThreadCalls(&Hub());
    }
    ASSERT_TRUE(partSent);
    EXPECT_EQ(parts("4401"), 1);
    EXPECT_EQ(State(4401).Progress, 0);  // its update has not been served
    for (const std::string& serial : silent) EXPECT_EQ(parts(serial), 1) << serial;

    QElapsedTimer closing;
    closing.start();
    Hub().Close();
    // Expected: about a second. The stop ends the FTDI reads at once; a vendor read cannot be cut
    // short, so the close waits for the rest of 4404's unanswered part (500 ms at most) and for
    // its unanswered abort (500 ms). The bound only guards against a hang.
    EXPECT_LT(closing.elapsed(), 10000);

    for (const std::string& serial : all) {
        const std::vector<gxsim::JournalEntry> journal = sim.Journal(serial);
        // The abort is the last packet; after it the channel's close (FTDI resets the chip
        // first), and nothing after the close.
        const auto abort =
            std::find_if(journal.rbegin(), journal.rend(),
                         [](const gxsim::JournalEntry& e) { return e.Kind == "packet"; });
        ASSERT_NE(abort, journal.rend()) << serial;
        EXPECT_EQ(abort->Command(), CMD_ABORT) << serial;
        std::vector<std::string> after;
        for (auto e = abort.base(); e != journal.end(); ++e) after.push_back(e->Kind);
        const std::vector<std::string> closing = sim.Device(serial).Kind == Driver::Ftdi
                                                     ? std::vector<std::string>{"reset", "close"}
                                                     : std::vector<std::string>{"close"};
        EXPECT_EQ(after, closing) << serial;
        EXPECT_EQ(Count(serial, CMD_FINISH), 0) << serial;
    }
    // The silent parts were not asked again: each stop came within the first attempt.
    for (const std::string& serial : silent) EXPECT_EQ(parts(serial), 1) << serial;
    // Every session ended by the stop, and its end was handled by the closing hub.
    std::map<int, int> results;
    for (const WriteResult& r : view->Results) results[r.Serial] = r.Code;
    EXPECT_EQ(results, (std::map<int, int>{{4401, kWriteStopped},
                                           {4402, kWriteStopped},
                                           {4403, kWriteStopped},
                                           {4404, kWriteStopped}}));
}
}  // namespace
