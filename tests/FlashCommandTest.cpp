// gxfwflash from outside, against the simulator: its exit codes, its JSON events (each line an
// object of a known event with fields of the right types), its session records, and the
// devices' flash and journals.

#include "core/SessionRecord.h"
#include "platform/SingleInstance.h"
#include "sessions/BootProtocol.h"
#include "sessions/WriteCodes.h"
#include "tests/ImageFiles.h"
#include "tests/SimSupport.h"
#include "tests/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

namespace {
using gxsim::Driver;
using gxsim::Mode;

constexpr uint32_t kSmallProcessor = 0x400FE000;  // 512-byte sectors from 0x4400

// The fields every event has, by name and JSON type.
const std::map<QString, std::map<QString, QJsonValue::Type>> kEventFields = {
    {"device",
     {{"serial", QJsonValue::Double},
      {"driver", QJsonValue::String},
      {"mode", QJsonValue::String},
      {"firmware", QJsonValue::String},
      {"bootloader", QJsonValue::String},
      {"processor", QJsonValue::String}}},
    {"switch", {{"serial", QJsonValue::Double}, {"ok", QJsonValue::Bool}}},
    {"progress",
     {{"serial", QJsonValue::Double},
      {"parts_written", QJsonValue::Double},
      {"parts_total", QJsonValue::Double}}},
    {"result",
     {{"serial", QJsonValue::Double},
      {"driver", QJsonValue::String},
      {"processor", QJsonValue::String},
      {"firmware_before", QJsonValue::String},
      {"bootloader_before", QJsonValue::String},
      {"image_version", QJsonValue::String},
      {"image_source", QJsonValue::String},
      {"result", QJsonValue::Double},
      {"last_status", QJsonValue::Double},
      {"sectors_written", QJsonValue::Double},
      {"parts_written", QJsonValue::Double},
      {"parts_total", QJsonValue::Double},
      {"duration_ms", QJsonValue::Double},
      {"time", QJsonValue::String},
      {"tool", QJsonValue::String},
      {"host", QJsonValue::String},
      {"station", QJsonValue::String},
      {"operator", QJsonValue::String},
      {"image_sha256", QJsonValue::String}}},
    {"summary",
     {{"written", QJsonValue::Double},
      {"failed", QJsonValue::Double},
      {"duration_ms", QJsonValue::Double},
      {"devices_per_hour", QJsonValue::Double}}},
};

// Each test gets a simulator sandbox and a loader sandbox. SetUp copies the built gxfwflash into
// the loader folder, where the command finds its settings and writes its Logs/. It also points
// XDG_RUNTIME_DIR at the sandbox runtime folder in this process, so the simulator's plug and
// unplug notices reach the socket the command serves. TearDown restores the variable.
class FlashCommand : public testing::Test {
protected:
    SimSandbox sim;
    LoaderSandbox sandbox;  // its folder holds the command's copy, its settings and Logs/
    // Path of the command's copy. Start runs whatever this names, and one test points it at bash
    // for a moment.
    QString flash;
    // Holds the image files the tests write, apart from the loader sandbox.
    QTemporaryDir files;

    void SetUp() override
    {
        flash = sandbox.exeDir.filePath(QStringLiteral("gxfwflash"));
        // GX_FLASH_PATH is the built command supplied when compiling. The copy lands in a fresh
        // sandbox on every test.
        ASSERT_TRUE(QFile::copy(QStringLiteral(GX_FLASH_PATH), flash));
        // Makes sure the owner may execute the copy.
        QFile::setPermissions(flash, QFile::permissions(flash) | QFile::ExeOwner);
        // English settings, so the command's texts are in English.
        sandbox.WriteSettings("[COMMON]\nLanguage=English\n");
        // The simulator tells of plugs and unplugs on this runtime folder's socket, which the
        // command serves.
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", sandbox.runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime_); }
    QByteArray savedRuntime_;

    // A simulator device with the small processor id. By the constant's comment, its writable
    // flash starts at 0x4400, which the flash checks below rely on.
    static gxsim::DeviceSetup Small(std::string serial, Driver driver = Driver::Vendor)
    {
        gxsim::DeviceSetup d = SimDevice(std::move(serial), driver);
        d.ProcessorId = kSmallProcessor;
        return d;
    }

    // Runtime, config and state folders all point into the sandbox, which keeps the instance lock,
    // settings and records apart from the host. Without DISPLAY and QT_QPA_PLATFORM the command
    // runs with no display. Removing LD_LIBRARY_PATH is how NoDriverLibraryIs69 gets its 69.
    void Start(QProcess& process, const QStringList& arguments, bool withDrivers = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), sandbox.runtime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.home.filePath(QStringLiteral("c")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), sandbox.home.filePath(QStringLiteral("s")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!withDrivers) env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        process.setProcessEnvironment(env);
        // The working folder is the one holding the copy, its settings and Logs/.
        process.setWorkingDirectory(sandbox.exeDir.path());
        process.start(flash, arguments);
        // A failed ASSERT here returns only from Start; the caller carries on.
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    struct Outcome {
        // Stays -1 when the process did not exit normally, so it never matches a real exit code.
        int code = -1;
        QByteArray out;
        QByteArray err;
        // Measured from before the start, so it includes start-up time.
        qint64 ms = 0;
    };
    Outcome Run(const QStringList& arguments, bool withDrivers = true, int waitMs = 90000)
    {
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        Start(process, arguments, withDrivers);
        Outcome o;
        // A run longer than waitMs (90 s by default) is killed and reaped, and recorded as a
        // failure. The outcome is still returned.
        if (!process.waitForFinished(waitMs)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "gxfwflash did not end";
        }
        o.ms = clock.elapsed();
        o.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Both streams are read only after the end, and kept apart.
        o.out = process.readAllStandardOutput();
        o.err = process.readAllStandardError();
        return o;
    }
    // Every line of a --json output as an object, checked against the event table; a line that
    // is no such object fails the test.
    static std::vector<QJsonObject> Events(const QByteArray& out)
    {
        std::vector<QJsonObject> events;
        for (const QByteArray& line : out.split('\n')) {
            // The final newline leaves an empty last piece, which is skipped.
            if (line.isEmpty()) continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            EXPECT_TRUE(doc.isObject()) << "not a JSON object: " << line.toStdString();
            const QJsonObject o = doc.object();
            // The "event" value picks the table row. Each listed field must have the listed JSON
            // type, and a missing field has the Undefined type and fails. Fields not in the table
            // are not checked.
            const auto fields = kEventFields.find(o.value("event").toString());
            EXPECT_NE(fields, kEventFields.end()) << "unknown event: " << line.toStdString();
            if (fields != kEventFields.end()) {
                for (const auto& [name, type] : fields->second) {
                    EXPECT_EQ(o.value(name).type(), type)
                        << name.toStdString() << " in " << line.toStdString();
                }
            }
            // Lines that failed the checks are kept too, so later counts still include them.
            events.push_back(o);
        }
        return events;
    }
    // Keeps the events of one kind in their output order.
    static std::vector<QJsonObject> OfEvent(const std::vector<QJsonObject>& events,
                                            const char* name)
    {
        std::vector<QJsonObject> chosen;
        for (const QJsonObject& e : events)
            if (e.value("event").toString() == QLatin1String(name)) chosen.push_back(e);
        return chosen;
    }
    // Reads every *.sessions.jsonl in the sandbox Logs folder, in entryList order and then line
    // order, skipping files that cannot be opened. The write test compares these one by one with
    // the result lines, in order.
    std::vector<QJsonObject> Records() const
    {
        std::vector<QJsonObject> records;
        const QDir logs(sandbox.Logs());
        for (const QString& name : logs.entryList({QStringLiteral("*.sessions.jsonl")})) {
            QFile file(logs.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty()) records.push_back(QJsonDocument::fromJson(line).object());
        }
        return records;
    }
    QString ImageFile(const std::vector<uint8_t>& payload)
    {
        // Always the same name, so a later call replaces the earlier image.
        const QString path = files.filePath(QStringLiteral("image.eraw"));
        EXPECT_TRUE(WritePackedImage(path, payload));
        return path;
    }
    // Hex digest of the file's bytes, compared with a record's image_sha256. An unreadable file
    // gives an empty string.
    static QString Sha256(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromLatin1(
            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    // How many times the simulator received this command number from the given serial.
    int Count(std::string_view serial, int command) const
    {
        const std::vector<int> all = sim.Commands(serial);
        return static_cast<int>(std::count(all.begin(), all.end(), command));
    }
};

// ---- The contract's exit codes

struct UsageCase {
    const char* name;
    QStringList arguments;
};
// Parameterised over the argument lists below, with each case named by its name field.
class Usage : public FlashCommand, public testing::WithParamInterface<UsageCase> {};

// Every bad command line must end with 64 and a reason on stderr prefixed "gxfwflash: ", with
// nothing on stdout. An empty device journal shows the device was never opened.
TEST_P(Usage, IsExitCode64WithAReasonAndTouchesNoDevice)
{
    sim.Add(Small("5001"));
    const Outcome o = Run(GetParam().arguments);
    EXPECT_EQ(o.code, 64) << o.err.toStdString();
    EXPECT_TRUE(o.err.startsWith("gxfwflash: ")) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_TRUE(sim.Journal("5001").empty());
}

// These are usage errors: a zero or non-numeric count, a --timeout with no value, an empty item in
// a serial list, an option given twice, an option of another command, and --timeout for station.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Usage,
    testing::Values(UsageCase{"Nothing", {}}, UsageCase{"UnknownCommand", {"flash"}},
                    UsageCase{"UnknownOption", {"write", "--fast"}},
                    UsageCase{"OptionOfAnotherCommand", {"list", "--image", "x.eraw"}},
                    UsageCase{"CountZero", {"write", "--count", "0"}},
                    UsageCase{"CountNotANumber", {"write", "--count=two"}},
                    UsageCase{"TimeoutMissing", {"write", "--timeout"}},
                    UsageCase{"EmptySerial", {"write", "--serial", "5001,,5002"}},
                    UsageCase{"TwiceGiven", {"write", "--json", "--json"}},
                    UsageCase{"StationHasNoTimeout", {"station", "--timeout", "5"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST_F(FlashCommand, HelpNamesEveryOptionAndExitCode)
{
    const Outcome o = Run({"--help"});
    EXPECT_EQ(o.code, 0);
    const QString help = QString::fromUtf8(o.out);
    // Exit codes are matched with a space on each side, so " 10 " cannot be satisfied by the
    // digits inside 100 or 2010.
    for (const char* word : {"list",      "write",       "station",
                             "--image",   "--count",     "--serial",
                             "--timeout", "--start-app", "--dontcheckcpbl",
                             "--json",    "--station",   "--operator",
                             "--version", " 10 ",        " 64 ",
                             " 65 ",      " 69 ",        " 75 ",
                             " 130 ",     " 143 "})
        EXPECT_TRUE(help.contains(QLatin1String(word))) << word;
    const Outcome v = Run({"--version"});
    EXPECT_EQ(v.code, 0);
    // --version also exits with 0 and starts with the tool's name.
    EXPECT_TRUE(v.out.startsWith("gxfwflash ")) << v.out.toStdString();
}

TEST_F(FlashCommand, ARefusedImageIs65BeforeAnyDeviceIsOpened)
{
    sim.Add(Small("5101"));
    const QString broken = files.filePath(QStringLiteral("broken.eraw"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'x'));
    f.close();
    // A file of 100 'x' bytes and a file that does not exist both end with 65. The empty journal
    // afterwards shows the image was refused before any device was opened.
    for (const QString& image : {broken, files.filePath(QStringLiteral("missing.eraw"))}) {
        const Outcome o = Run({"write", "--image", image});
        EXPECT_EQ(o.code, 65) << image.toStdString() << o.err.toStdString();
    }
    EXPECT_TRUE(sim.Journal("5101").empty());
}

TEST_F(FlashCommand, NoDriverLibraryIs69)
{
    const Outcome list = Run({"list"}, false);
    EXPECT_EQ(list.code, 69) << list.err.toStdString();
    // Without the driver library, write ends with 69 before printing anything, not even a summary
    // line.
    const Outcome write = Run({"write", "--json"}, false);
    EXPECT_EQ(write.code, 69);
    EXPECT_TRUE(write.out.isEmpty());
}

TEST_F(FlashCommand, NoDeviceBeforeTheTimeoutIs10)
{
    // A 1-second timeout and no device: the only event is a summary with written 0, and the run
    // must end within the second plus a 5-second margin.
    const Outcome o = Run({"write", "--json", "--timeout", "1"});
    EXPECT_EQ(o.code, 10) << o.err.toStdString();
    const std::vector<QJsonObject> events = Events(o.out);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back().value("event").toString(), "summary");
    EXPECT_EQ(events.back().value("written").toInt(-1), 0);
    EXPECT_LT(o.ms, 1000 + 5000);
}

TEST_F(FlashCommand, ListIdentifiesWithoutSwitchingAndIs0AlsoWithNoDevice)
{
    // A list with no device still succeeds.
    const Outcome none = Run({"list", "--json"});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(Events(none.out).size(), 1u);  // the summary alone

    sim.Add(Small("5201"));
    // 5202 runs its application, so it identifies itself by its firmware version.
    gxsim::DeviceSetup app = SimDevice("5202", Driver::Ftdi, Mode::Application);
    app.Firmware = "GXST-1.40";
    sim.Add(app);
    const Outcome o = Run({"list", "--json"});
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    const std::vector<QJsonObject> devices = OfEvent(Events(o.out), "device");
    ASSERT_EQ(devices.size(), 2u);
    std::map<int, QJsonObject> bySerial;
    // The events may come in any order, so they are indexed by serial.
    for (const QJsonObject& d : devices) bySerial[d.value("serial").toInt()] = d;
    EXPECT_EQ(bySerial[5201].value("mode").toString(), "bootloader");
    EXPECT_EQ(bySerial[5201].value("driver").toString(), "vendor");
    EXPECT_EQ(bySerial[5201].value("processor").toString(), "0x400FE000");
    EXPECT_EQ(bySerial[5202].value("mode").toString(), "application");
    EXPECT_EQ(bySerial[5202].value("firmware").toString(), "GXST-1.40");
    // Listed, not restarted.
    EXPECT_EQ(sim.TextCommands("5202"), std::vector<std::string>{"FL_READ_VERSION$"});
    // An unchanged NextMode shows that no switch to the bootloader was requested.
    EXPECT_EQ(sim.Device("5202").NextMode, Mode::Application);
    // A list writes no session record.
    EXPECT_TRUE(Records().empty());
}

// ---- Writing

TEST_F(FlashCommand, WritesEveryDeviceAndTheSwitchedOneWhenItComesBack)
{
    sim.Add(Small("5301"));
    sim.Add(Small("5302", Driver::Ftdi));
    gxsim::DeviceSetup app = Small("5303");
    // 5303 starts in its application, so it has to be switched before it can be written.
    app.Current = app.NextMode = Mode::Application;
    app.Firmware = "GXST-1.40";
    sim.Add(app);
    const QString image = ImageFile(std::vector<uint8_t>(1024, 0x5A));
    // Started rather than Run, because the test must replug a device while the command runs.
    QProcess process;
    Start(process,
          {"write", "--json", "--image", image, "--station", "line 3", "--operator", "Ana"});
    // Restarted at the first look; a technician plugs it in again.
    ASSERT_TRUE(WaitFor([&] { return sim.Device("5303").NextMode == Mode::Bootloader; }, 30000));
    // Gone for long enough that a pass sees it go, as a restarting device is; the simulator
    // tells the command of both changes.
    ASSERT_EQ(RunGxsim({"replug", "5303", "700"}), 0);
    // The command ends by itself once all three are written.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const std::vector<QJsonObject> events = Events(process.readAllStandardOutput());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("event").toString(), "summary");
    // The count of three includes the device written after its switch.
    EXPECT_EQ(events.back().value("written").toInt(), 3);
    EXPECT_EQ(events.back().value("failed").toInt(-1), 0);
    const std::vector<QJsonObject> switches = OfEvent(events, "switch");
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].value("serial").toInt(), 5303);
    EXPECT_TRUE(switches[0].value("ok").toBool());
    const std::vector<QJsonObject> results = OfEvent(events, "result");
    ASSERT_EQ(results.size(), 3u);
    // Each device's last progress line shows all its parts.
    std::map<int, QJsonObject> lastProgress;
    for (const QJsonObject& p : OfEvent(events, "progress"))
        lastProgress[p.value("serial").toInt()] = p;
    for (int serial : {5301, 5302, 5303}) {
        ASSERT_TRUE(lastProgress.count(serial)) << serial;
        EXPECT_EQ(lastProgress[serial].value("parts_written").toInt(),
                  lastProgress[serial].value("parts_total").toInt());
    }

    // The records hold what the result lines say, with who wrote what where.
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 3u);
    const QString sha = Sha256(image);
    for (size_t i = 0; i < records.size(); ++i) {
        // A result line without its "event" field must equal the matching record, field for field.
        // This relies on both lists being in the same order.
        QJsonObject line = results[i];
        line.remove("event");
        EXPECT_EQ(records[i], line);
        EXPECT_EQ(records[i].value("result").toInt(-1), 0);
        EXPECT_TRUE(records[i].value("tool").toString().startsWith("gxfwflash "));
        EXPECT_FALSE(records[i].value("host").toString().isEmpty());
        EXPECT_EQ(records[i].value("station").toString(), "line 3");
        EXPECT_EQ(records[i].value("operator").toString(), "Ana");
        EXPECT_EQ(records[i].value("image_sha256").toString(), sha);
        // The source is recorded as the path exactly as given on the command line.
        EXPECT_EQ(records[i].value("image_source").toString(), image);
    }
    // Each device must hold the 1024 bytes of 0x5A from 0x4400 on.
    for (const char* serial : {"5301", "5302", "5303"}) {
        const std::vector<uint8_t> flashed = sim.Flash(serial);
        ASSERT_GE(flashed.size(), 0x4400u + 1024u);
        for (uint32_t a = 0x4400; a < 0x4400 + 1024; ++a)
            ASSERT_EQ(flashed[a], 0x5A) << serial << " at " << std::hex << a;
    }
}

TEST_F(FlashCommand, SerialAndCountChooseTheDevices)
{
    for (const char* serial : {"5401", "5402", "5403"}) sim.Add(Small(serial));
    const QString image = ImageFile(std::vector<uint8_t>(512, 0x11));
    // The serials are given out of order; the set comparison ignores order.
    const Outcome chosen = Run({"write", "--json", "--image", image, "--serial", "5403,5401"});
    EXPECT_EQ(chosen.code, 0) << chosen.err.toStdString();
    std::set<int> written;
    for (const QJsonObject& r : OfEvent(Events(chosen.out), "result"))
        written.insert(r.value("serial").toInt());
    EXPECT_EQ(written, (std::set<int>{5401, 5403}));
    // 5402 was never erased, so it was left untouched.
    EXPECT_EQ(Count("5402", CMD_ERASE_SECTOR_V2), 0);

    // --count 1 ends after one device's result, even though three are present.
    const Outcome counted = Run({"write", "--json", "--image", image, "--count", "1"});
    EXPECT_EQ(counted.code, 0) << counted.err.toStdString();
    EXPECT_EQ(OfEvent(Events(counted.out), "result").size(), 1u);
}

TEST_F(FlashCommand, TheTimeoutStopsARunningSessionWithCode2)
{
    gxsim::DeviceSetup slow = Small("5501");
    slow.Faults = {"delay:900 cmd=7"};  // every part answered late: some 4 s for 4 parts
    sim.Add(slow);
    // The 2-second timeout comes before the slow writes are done.
    const Outcome o = Run({"write", "--json", "--timeout", "2", "--image",
                           ImageFile(std::vector<uint8_t>(2048, 0x22))});
    // The exit code is the stopped session's code, not the 10 of a run that found no device.
    EXPECT_EQ(o.code, kWriteStopped) << o.err.toStdString();
    EXPECT_LT(o.ms, 2000 + 5000);
    const std::vector<QJsonObject> results = OfEvent(Events(o.out), "result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value("result").toInt(), kWriteStopped);
    // The stopped session is aborted and never finished.
    EXPECT_EQ(Count("5501", CMD_FINISH), 0);
    EXPECT_EQ(Count("5501", CMD_ABORT), 1);
}

// A reader that goes away (a pipe into "head" that has what it wanted) ends nothing: the sessions
// go on, are recorded, and the exit code is still theirs.
TEST_F(FlashCommand, AReaderThatGoesAwayStopsNoSession)
{
    sim.Add(Small("5901"));
    sim.Add(Small("5902", Driver::Ftdi));
    const QString image = ImageFile(std::vector<uint8_t>(2048, 0x66));
    QProcess shell;
    const QString saved = flash;
    // Start runs whatever flash names, so it is pointed at bash for this run and restored right
    // after. The command's path goes in as $0 and the image as $1.
    flash = QStringLiteral("/bin/bash");
    Start(shell, {"-c",
                  "\"$0\" write --json --image \"$1\" | head -n 1 >/dev/null; "
                  "exit ${PIPESTATUS[0]}",
                  saved, image});
    flash = saved;
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << "141 is the command killed by SIGPIPE";
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 2u);
    // Both sessions were recorded as successes after the reader left.
    for (const QJsonObject& r : records) EXPECT_EQ(r.value("result").toInt(-1), 0);
}

// Stdout stays one JSON object per line whatever the devices do; the exit code is the first
// failure's.
struct FaultRun {
    const char* name;
    // Fault strings handed to the simulator for the faulty device.
    std::vector<std::string> faults;
    // Set to 1 only in the unplug case; every other case gives 0.
    uint32_t unplugAfterParts;
    // The expected exit code, which is also the faulty device's result.
    int code;
};
class FaultyDevices : public FlashCommand, public testing::WithParamInterface<FaultRun> {};

TEST_P(FaultyDevices, KeepTheOutputParseableAndTheExitCodeTrue)
{
    // 5601 carries the fault; 5602, on the other driver, is healthy.
    gxsim::DeviceSetup bad = Small("5601");
    bad.Faults = GetParam().faults;
    bad.UnplugAfterParts = GetParam().unplugAfterParts;
    sim.Add(bad);
    sim.Add(Small("5602", Driver::Ftdi));
    const Outcome o = Run({"write", "--json", "--timeout", "30", "--image",
                           ImageFile(std::vector<uint8_t>(1024, 0x33))});
    EXPECT_EQ(o.code, GetParam().code) << o.err.toStdString();
    const std::vector<QJsonObject> events = Events(o.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("event").toString(), "summary");
    std::map<int, int> results;
    for (const QJsonObject& r : OfEvent(events, "result"))
        results[r.value("serial").toInt()] = r.value("result").toInt(-1);
    EXPECT_EQ(results[5602], 0);  // the other device is written all the same
    // The faulty device's own result is the code the whole run ends with.
    EXPECT_EQ(results[5601], GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyDevices,
    testing::Values(FaultRun{"LateEraseReply", {"delay:1500 cmd=6 sector=0 attempt=1"}, 0, 0},
                    FaultRun{"SilentErase", {"silent cmd=6"}, 0, kWriteEraseFailed},
                    FaultRun{"RefusedPart", {"status:5 cmd=7"}, 0, kWritePartFailed},
                    // The command hears the unplug and stops the session.
                    FaultRun{"UnpluggedMidWrite", {}, 1, kWriteStopped}),
    [](const testing::TestParamInfo<FaultRun>& info) { return std::string(info.param.name); });

// ---- Station, signals and the instance lock

struct SignalCase {
    const char* name;
    int signal;
    int code;
};
class StationSignal : public FlashCommand, public testing::WithParamInterface<SignalCase> {};

// A station whose device never answers its write parts stays in a session. Once the first part has
// been sent, the signal arrives and the process must still exit normally, with 128 plus the
// signal: 143 for SIGTERM, 130 for SIGINT.
TEST_P(StationSignal, StopsEverySessionRecordsCode2AndEndsWithTheSignalsCode)
{
    gxsim::DeviceSetup slow = Small("5701");
    slow.Faults = {"silent cmd=7"};
    sim.Add(slow);
    QProcess process;
    Start(process, {"station", "--json", "--image", ImageFile(std::vector<uint8_t>(1024, 0x44))});
    // Waiting for the first write part makes sure the session is running when the signal comes.
    ASSERT_TRUE(WaitFor([&] { return Count("5701", CMD_WRITE_PART_V2) > 0; }, 30000));
    ::kill(static_cast<pid_t>(process.processId()), GetParam().signal);
    ASSERT_TRUE(process.waitForFinished(10000));
    // The command catches the signal and exits by itself instead of being killed by it.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), GetParam().code);
    const std::vector<QJsonObject> events = Events(process.readAllStandardOutput());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("event").toString(), "summary");
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value("result").toInt(-1), kWriteStopped);
    // The journal's last entry shows the device was closed after the stop.
    EXPECT_EQ(sim.Journal("5701").back().Kind, "close");
}

INSTANTIATE_TEST_SUITE_P(Signals, StationSignal,
                         testing::Values(SignalCase{"Term", SIGTERM, 143},
                                         SignalCase{"Int", SIGINT, 130}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// A running station holds the instance lock, so another copy refuses with 75. The wait for the
// first journal entry makes sure the station is already up.
TEST_F(FlashCommand, AnotherCopyOfTheLoaderIs75)
{
    sim.Add(Small("5801"));
    QProcess station;
    Start(station, {"station"});
    ASSERT_TRUE(WaitFor([&] { return !sim.Journal("5801").empty(); }, 30000));
    EXPECT_EQ(Run({"list"}).code, 75);
    // terminate sends SIGTERM, and the station ends as in StationSignal.
    station.terminate();
    ASSERT_TRUE(station.waitForFinished(10000));

    // The window holds the same lock.
    QProcess window;
    StartLoader(window, sandbox);
    // The window is started in the same sandbox, and the test waits until its lock is seen in the
    // shared runtime folder.
    ASSERT_TRUE(WaitFor([&] { return InstanceLockHeld(sandbox.runtime.path()); }, 30000));
    const Outcome refused = Run({"write", "--json"});
    EXPECT_EQ(refused.code, 75);
    // Refused before anything is printed, even with --json.
    EXPECT_TRUE(refused.out.isEmpty());
    window.terminate();
    window.waitForFinished(10000);
}

}  // namespace
