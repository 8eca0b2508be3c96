// The window as a view of the device hub, against the simulated driver libraries: its panels,
// log, buttons and progress bars follow what the hub reports (a device added, its status, the
// progress, the verdict, its removal, the close), and what stays the window's own: the device
// notifications it passes on, its boxes, and the day's session record.

#include "app/DevicePanel.h"
#include "app/MainForm.h"
#include "core/Language.h"
#include "core/SessionRecord.h"
#include "devices/DeviceList.h"
#include "platform/OutsideMessages.h"
#include "sessions/BootProtocol.h"
#include "sessions/WriteCodes.h"
#include "tests/ImageFiles.h"
#include "tests/SimSupport.h"
#include "tests/TestSupport.h"
#include "tests/WindowTestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
using gxsim::Driver;
using gxsim::Mode;

// Small gives this id to its devices, so with 512-byte sectors a 1024-byte image spans two
// sectors, the sectors_written of 2 the record test expects.
constexpr uint32_t kSmallProcessor = 0x400FE000;  // 512-byte sectors from 0x4400
// Expected colours: black for ordinary hub lines in the log, red for the session-record failure
// line, green for the status of a running or finished session and of a device in application mode.
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
// The day the tests' session records are filed under.
const QDateTime kRecordTime(QDate(2026, 12, 10), QTime(9, 30));

// Each test first lists its simulated devices in sim, then opens the window, whose first pass
// finds them; files is the test's own folder for images, settings and session records.
class WindowView : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BindSimulatorLibraries()); }

    SimSandbox sim;
    QTemporaryDir files;
    std::unique_ptr<TMainForm> form;
    // Read when the fixture is built, before SetUp forces English, so TearDown can put back
    // whatever language was current.
    int savedLanguage = CurrentLanguage;

    void SetUp() override { CurrentLanguage = kLanguageEnglish; }
    void TearDown() override
    {
        // The window closes here, before the language is restored and while sim and files still
        // exist, so whatever it stops, logs or records on closing still has them.
        form.reset();
        CurrentLanguage = savedLanguage;
    }

    static gxsim::DeviceSetup Small(std::string serial, Driver driver = Driver::Vendor)
    {
        gxsim::DeviceSetup d = SimDevice(std::move(serial), driver);
        d.ProcessorId = kSmallProcessor;
        return d;
    }
    // Creates the window and waits for its first pass. arguments: its command line.
    void Open(const QStringList& arguments = {},
              const std::function<void(TMainForm&)>& prepare = {})
    {
        form = std::make_unique<TMainForm>(arguments);
        // A fixed size for the device area, so the panel layout the tests check is made against a
        // known width.
        form->DevPanel->resize(kDesignClientWidth, 300);
        // prepare runs before WaitPassEnd serves any event, so boxes it sets are in place when the
        // first pass reports its devices.
        if (prepare) prepare(*form);
        ASSERT_TRUE(WaitPassEnd());
    }
    // Opens the window in external mode with an image of payload in the file box.
    void OpenWithImage(const std::vector<uint8_t>& payload,
                       const std::function<void(TMainForm&)>& prepare = {})
    {
        const QString path = ImageFile(payload);
        Open({QStringLiteral("externfirmware")}, [&](TMainForm& f) {
            f.edFWFile->setEditText(path);
            if (prepare) prepare(f);
        });
    }
    QString ImageFile(const std::vector<uint8_t>& payload)
    {
        const QString path = files.filePath(QStringLiteral("image.eraw"));
        EXPECT_TRUE(WritePackedImage(path, payload));
        return path;
    }
    // Both are checked because a pass is either still waiting on DevTimer or running as the hub's
    // current scan.
    bool Idle() const { return !form->DevTimer->isActive() && !form->Hub->CurrentScan(); }
    bool WaitPassEnd()
    {
        return WaitFor([&] { return Idle(); }, 60000);
    }
    void Notify()
    {
        // The only notification that starts a pass; the wait then covers that whole pass.
        form->WMDeviceChange(kDevNodesChanged);
        ASSERT_TRUE(WaitPassEnd());
    }
    static void Run(int ms)
    {
        QDeadlineTimer until(ms);
        // WaitFor's own limit is a second longer than the deadline, so only the deadline ends the
        // wait.
        WaitFor([&] { return until.hasExpired(); }, ms + 1000);
    }
    TDevEntry* Device(int32_t serial) const
    {
        return FindDeviceBySerial(form->Hub->DeviceList, serial);
    }
    TFWLoaderDevGroup* Panel(int32_t serial) const { return form->PanelOf(Device(serial)); }
    QStringList Lines() const { return LogLines(*form); }
    QColor LineColour(const QString& line) const
    {
        // The first block whose whole text equals line decides; the foreground of its first
        // fragment is the line's colour.
        for (QTextBlock b = form->reLog->document()->firstBlock(); b.isValid(); b = b.next())
            if (b.text() == line) return b.begin().fragment().charFormat().foreground().color();
        // An invalid colour equals none of the expected ones, so a missing line fails the
        // comparison.
        return QColor();
    }
    static QColor StatusColour(const TFWLoaderDevGroup& panel)
    {
        return panel.StatusLabel->palette().color(QPalette::WindowText);
    }
    // Turns the log file on, in the test's own folder, so that every ended session leaves its
    // record.
    void KeepRecords(TMainForm& f)
    {
        // Session records go under this folder; the trailing slash is there because paths are
        // built by appending to it.
        f.ExeDirectory = files.path() + QLatin1Char('/');
        // A fixed clock puts every record in one day's file, the one Records() opens with the same
        // time.
        f.LogClock = [] { return kRecordTime; };
        f.cbWritelogToFile->setChecked(true);
    }
    std::vector<QJsonObject> Records() const
    {
        QFile file(DailySessionRecordPath(files.path() + QLatin1Char('/'), kRecordTime));
        if (!file.open(QIODevice::ReadOnly)) return {};
        std::vector<QJsonObject> records;
        // One JSON object per line; the empty piece after the final newline is skipped.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) records.push_back(QJsonDocument::fromJson(line).object());
        return records;
    }
    // Clicks the device's button and waits until its session has ended.
    void Write(int32_t serial)
    {
        TDevEntry* device = Device(serial);
        ASSERT_NE(device, nullptr);
        ASSERT_NE(form->PanelOf(device), nullptr);
        // The click starts the session at once, so Writer is already set on the next line.
        form->PanelOf(device)->UpdateButton->click();
        ASSERT_NE(device->Writer, nullptr) << "no session started";
        // The session has ended when the hub clears Writer or drops the device from its list; up
        // to two minutes are allowed.
        ASSERT_TRUE(WaitFor([&] { return !form->Hub->Listed(device) || !device->Writer; }, 120000));
    }
};

TEST_F(WindowView, APanelPerAddedDeviceStackedAndGoneWithIt)
{
    // Two devices on the Ftdi driver, one of them in application mode with its own firmware, and
    // one on the vendor driver; panels stack in this order.
    sim.Add(SimDevice("1001", Driver::Ftdi));
    gxsim::DeviceSetup app = SimDevice("2002", Driver::Ftdi, Mode::Application);
    app.Firmware = "GXLV-9.10";
    sim.Add(app);
    sim.Add(SimDevice("3003", Driver::Vendor));
    Open();

    // The hub's lines, in the log view, in their kinds' colours.
    EXPECT_TRUE(Lines().contains(Line("Device    1001\tDevice connected")));
    EXPECT_EQ(LineColour(Line("Device    1001\tDevice connected")), kBlack);

    const TFWLoaderDevGroup& boot = *Panel(1001);
    // Panels are placed 80 apart in the order their devices were added: 80, 160, 240.
    EXPECT_EQ(boot.RequestedTop, 80);
    EXPECT_EQ(boot.Box->title(), QStringLiteral("Device1001"));
    EXPECT_EQ(boot.SerialValue->text(), QStringLiteral("1001"));
    EXPECT_EQ(boot.FirmwareValue->text(), QStringLiteral("GXST-1.44"));
    EXPECT_EQ(boot.BootValue->text(), QStringLiteral("GXBL-1.05"));
    EXPECT_EQ(boot.StatusLabel->text(), QStringLiteral("Device connected"));
    EXPECT_EQ(StatusColour(boot), QApplication::palette().color(QPalette::WindowText));
    EXPECT_TRUE(boot.UpdateButton->isEnabled());

    const TFWLoaderDevGroup& application = *Panel(2002);
    EXPECT_EQ(application.RequestedTop, 160);
    EXPECT_EQ(application.FirmwareValue->text(), QStringLiteral("GXLV-9.10"));
    EXPECT_TRUE(application.BootValue->text().isEmpty());
    // An application-mode device cannot be written from here: its button is off and its status, in
    // green, asks for a reconnect.
    EXPECT_FALSE(application.UpdateButton->isEnabled());
    EXPECT_EQ(application.StatusLabel->text(),
              QStringLiteral("Disconnect device and connect it again."));
    EXPECT_EQ(StatusColour(application), kGreen);
    EXPECT_EQ(Panel(3003)->RequestedTop, 240);
    // Each panel adds 96 to the minimum height: three panels give 288.
    EXPECT_EQ(form->DevPanel->minimumHeight(), 3 * 96);

    // A device found again keeps its panel; an unplugged one takes its panel along.
    const QPointer<QGroupBox> kept = Panel(3003)->Box;
    const QPointer<QGroupBox> first = Panel(1001)->Box;
    sim.Unplug("1001");
    Notify();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(Panel(3003)->Box, kept);
    EXPECT_EQ(form->DevPanel->minimumHeight(), 2 * 96);
    sim.Unplug("2002");
    sim.Unplug("3003");
    Notify();
    EXPECT_TRUE(kept.isNull());
    // With no panel left the area keeps a minimum of 90, not zero.
    EXPECT_EQ(form->DevPanel->minimumHeight(), 90);
}

// Only "nodes changed" starts a pass; RescanTimer never runs.
TEST_F(WindowView, OtherDeviceNotificationsStartNothing)
{
    // With the Ftdi count failing, each pass logs one "Driver error" line, so counting that line
    // counts passes.
    sim.SetLibrary([](gxsim::LibrarySetup& l) { l.FtdiCountFails = true; });
    Open();
    const auto passes = [&] { return Lines().count(Line("Device -------\tDriver error")); };
    ASSERT_EQ(passes(), 1);
    for (quint64 wParam : {quint64(0), quint64(0x8000), quint64(0x8004)})
        form->WMDeviceChange(wParam);
    form->HandleWindowMessage(kDeviceChangeMessage, 0x8000);
    // Events are served for 400 ms so that a pass started by any of these would show up.
    Run(400);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(passes(), 1);
    EXPECT_FALSE(form->RescanTimer->isActive());
    form->HandleWindowMessage(kDeviceChangeMessage, kDevNodesChanged);
    // The same message carrying the nodes-changed value does start a second pass.
    ASSERT_TRUE(WaitFor([&] { return passes() == 2; }));
}

// The button carries its device; it is off while the session runs, whose progress and verdict
// the panel shows.
TEST_F(WindowView, TheButtonStartsItsDevicesSessionAndThePanelFollowsIt)
{
    gxsim::DeviceSetup slow = Small("3801");
    // The fault slows the device enough that the running session can be checked before it ends.
    slow.Faults = {"delay:300 cmd=7"};
    sim.Add(slow);
    sim.Add(Small("3802"));
    OpenWithImage(std::vector<uint8_t>(1024, 0x31));
    TFWLoaderDevGroup& panel = *Panel(3801);
    panel.UpdateButton->click();
    ASSERT_NE(Device(3801)->Writer, nullptr);
    EXPECT_EQ(Device(3802)->Writer, nullptr);
    EXPECT_FALSE(panel.UpdateButton->isEnabled());
    EXPECT_TRUE(Panel(3802)->UpdateButton->isEnabled());
    EXPECT_EQ(panel.StatusLabel->text(), QStringLiteral("Updating firmware..."));
    EXPECT_EQ(StatusColour(panel), kGreen);
    ASSERT_TRUE(WaitFor([&] { return panel.Progress->value() > 0; }, 60000));
    ASSERT_TRUE(WaitFor([&] { return !Device(3801)->Writer; }, 60000));
    EXPECT_TRUE(panel.UpdateButton->isEnabled());
    EXPECT_EQ(panel.Progress->value(), 100);
    EXPECT_EQ(panel.StatusLabel->text(),
              QStringLiteral("Firmware updating is successfully completed"));
    EXPECT_EQ(StatusColour(panel), kGreen);
    EXPECT_EQ(Panel(3802)->Progress->value(), 0);
    // The image the session loaded shows in the file group.
    EXPECT_EQ(form->lblFileVer->text(), QStringLiteral("GXST-1.50"));
    EXPECT_TRUE(Lines().contains(Line("Device -------\tFirmware is loaded from a file \"") +
                                 form->edFWFile->currentText() + QLatin1Char('"')));
}

TEST_F(WindowView, UpdateAutomaticallyWritesEachNewBootloaderDevice)
{
    sim.Add(SimDevice("1301", Driver::Ftdi));
    sim.Add(SimDevice("1302", Driver::Ftdi, Mode::Application));
    // Auto-write is checked before the first pass, so the devices that pass finds count as new.
    Open({}, [](TMainForm& f) { f.cbAutoWrite->setChecked(true); });
    const QStringList lines = Lines();
    const qsizetype mode = lines.indexOf(Line("Device    1301\tOperation mode - Bootloader"));
    ASSERT_GE(mode, 0);
    // The session starts right after the bootloader device's mode line; the application-mode
    // device gets none, so only one start appears.
    EXPECT_EQ(lines.value(mode + 1), Line("Device    1301\tStarting firmware updating"));
    EXPECT_EQ(lines.filter(QStringLiteral("Starting firmware updating")).size(), 1);
}

TEST_F(WindowView, TheStartApplicationCopyFollowsTheBoxAndTheSettings)
{
    Open();
    EXPECT_FALSE(form->Hub->StartApplicationRequested());
    form->cbStartApp->setChecked(true);
    EXPECT_TRUE(form->Hub->StartApplicationRequested());
    form->cbStartApp->setChecked(false);
    EXPECT_FALSE(form->Hub->StartApplicationRequested());
    QFile ini(files.filePath(QStringLiteral("GXFWLoader.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Loading these settings from this folder turns the hub's copy on again.
    ini.write("[COMMON]\nLanguage=English\nMainForm=0,0,680,456,0,165,0,1\n");
    ini.close();
    form->ExeDirectory = files.path() + QLatin1Char('/');
    form->LoadSettings();
    EXPECT_TRUE(form->Hub->StartApplicationRequested());
}

// ---- The day's session record, kept with the log file ----

TEST_F(WindowView, EveryEndedSessionIsRecordedWhenTheLogFileIsOn)
{
    gxsim::DeviceSetup device = Small("3451");
    device.Firmware = "GXST-1.40";
    sim.Add(device);
    // A firmware version apart from the simulator's default, so the record shows the version
    // before writing.
    OpenWithImage(std::vector<uint8_t>(1024, 0x55), [&](TMainForm& f) { KeepRecords(f); });
    Write(3451);  // succeeds
    sim.Set("3451", [](gxsim::DeviceSetup& d) { d.Faults = {"status:130 cmd=6"}; });
    Write(3451);  // fails at its first erase
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 2u);
    const QJsonObject& ok = records[0];
    EXPECT_EQ(ok.value("serial").toInt(), 3451);
    EXPECT_EQ(ok.value("driver").toString(), "vendor");
    EXPECT_EQ(ok.value("processor").toString(), "0x400FE000");
    EXPECT_EQ(ok.value("firmware_before").toString(), "GXST-1.40");
    EXPECT_EQ(ok.value("bootloader_before").toString(), "GXBL-1.05");
    EXPECT_EQ(ok.value("image_version").toString(), "GXST-1.50");
    EXPECT_EQ(ok.value("image_source").toString(), form->edFWFile->currentText());
    EXPECT_EQ(ok.value("result").toInt(), 0);
    // The last status of a clean session; the failed one keeps the 130 its fault gave.
    EXPECT_EQ(ok.value("last_status").toInt(), 128);
    // 1024 bytes in 512-byte sectors: two sectors, written in two parts.
    EXPECT_EQ(ok.value("sectors_written").toInt(), 2);
    EXPECT_EQ(ok.value("parts_written").toInt(), 2);
    EXPECT_EQ(ok.value("parts_total").toInt(), 2);
    EXPECT_GT(ok.value("duration_ms").toInt(), 0);
    // Who wrote it, as the command's records say it.
    EXPECT_TRUE(ok.value("tool").toString().startsWith(QLatin1String("GXFWLoader ")))
        << ok.value("tool").toString().toStdString();
    EXPECT_FALSE(ok.value("host").toString().isEmpty());
    EXPECT_EQ(ok.value("station").toString(), QString());
    EXPECT_EQ(ok.value("operator").toString(), QString());
    QFile image(form->edFWFile->currentText());
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(ok.value("image_sha256").toString(),
              QString::fromLatin1(
                  QCryptographicHash::hash(image.readAll(), QCryptographicHash::Sha256).toHex()));
    const QJsonObject& failed = records[1];
    EXPECT_EQ(failed.value("result").toInt(), kWriteEraseFailed);
    EXPECT_EQ(failed.value("last_status").toInt(), 130);
    EXPECT_EQ(failed.value("sectors_written").toInt(), 0);
    EXPECT_EQ(failed.value("parts_written").toInt(), 0);
}

TEST_F(WindowView, NoSessionRecordWithTheLogFileOff)
{
    sim.Add(Small("3452"));
    // The folder is set, so a record written anyway would land under Logs, where the check below
    // looks.
    OpenWithImage(std::vector<uint8_t>(512, 0x55),
                  [&](TMainForm& f) { f.ExeDirectory = files.path() + QLatin1Char('/'); });
    Write(3452);
    EXPECT_FALSE(QDir(files.filePath(QStringLiteral("Logs"))).exists());
}

// A session record that cannot be written (the disk is full: the day's file is the system's device
// that always is) is said once, in red, with the file and the reason; the verdict stands.
TEST_F(WindowView, ARecordThatCannotBeWrittenIsSaidOnce)
{
    sim.Add(Small("3453"));
    OpenWithImage(std::vector<uint8_t>(1024, 0x55), [&](TMainForm& f) { KeepRecords(f); });
    const QString path = DailySessionRecordPath(files.path() + QLatin1Char('/'), kRecordTime);
    // The record's folder is made first, so the link can take the day's file's own path.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // Every write through the link fails with no space left, the reason the log line quotes.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
    Write(3453);
    Write(3453);
    EXPECT_EQ(Panel(3453)->StatusLabel->text(),
              QStringLiteral("Firmware updating is successfully completed"));
    const QString said = Line("Device -------\tCannot write the session record file ") + path +
                         QStringLiteral(": No space left on device");
    EXPECT_EQ(Lines().count(said), 1) << Lines().join('\n').toStdString();
    EXPECT_EQ(LineColour(said), kRed);
}

// The window's close closes the hub: the session is stopped, and its record is kept before the
// window is gone.
TEST_F(WindowView, ClosingTheWindowStopsTheSessionAndKeepsItsRecord)
{
    gxsim::DeviceSetup device = Small("3460");
    // The fault keeps the session from finishing before the window closes.
    device.Faults = {"silent cmd=7"};
    sim.Add(device);
    OpenWithImage(std::vector<uint8_t>(1024, 0x57), [&](TMainForm& f) { KeepRecords(f); });
    Panel(3460)->UpdateButton->click();
    // At least two commands have reached the device, so the session is under way.
    ASSERT_TRUE(WaitFor([&] { return sim.Commands("3460").size() >= 2; }, 60000));
    // Destroying the window closes the hub; the record must be on disk when this returns.
    form.reset();
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value("serial").toInt(), 3460);
    // toInt(-1) makes a missing result fail instead of reading as 0, the code a successful session
    // records.
    EXPECT_EQ(records[0].value("result").toInt(-1), kWriteStopped);
    EXPECT_EQ(sim.Journal("3460").back().Kind, "close");
}

}  // namespace
