/*
 * Runs the device hub for one command. The constructor holds scans and wires the hub's signals.
 * Start releases the scans and arms the write timeout, and the hub asks Writes whether each new
 * device gets a session. Added notes which devices a write run waits for, and Finished counts,
 * reports and records each ended session. CheckEnd, queued after each session and each scan pass,
 * decides when a write run is complete. End runs once, from CheckEnd, the timeout, an interrupt or
 * the first list pass: it closes the hub, settles the exit code and emits ended.
 */
#include "app/command/FlashRun.h"

#include "app/command/FlashExitCodes.h"
#include "core/LoaderTexts.h"
#include "core/LogFile.h"
#include "core/LogFormat.h"
#include "core/SessionRecord.h"
#include "firmware/FirmwareLoad.h"
#include "sessions/Identification.h"

#include <QDateTime>
#include <QDir>
#include <QTimer>

FlashRun::FlashRun(Setup setup, FlashReport& report) : setup_(std::move(setup)), report_(report)
{
    clock_.start();
    hub_ = std::make_unique<DeviceHub>(*this);
    // Scans are held because, after construction, main still checks the image and binds the driver
    // libraries before calling Start.
    hub_->HoldScans(true);  // until Start
    const FlashOptions& o = setup_.Options;
    hub_->SkipCompatibilityCheck = o.SkipCompatibilityCheck;
    hub_->SetStartApplication(o.StartApplication);
    if (o.Verb == FlashVerb::List) hub_->Identify = IdentifyWithoutSwitch;
    // The hub asks Writes, through this callback, whether each new device is given a session.
    hub_->WriteNewDevice = [this](const TDevEntry& device) { return Writes(device); };

    connect(hub_.get(), &DeviceHub::logLine, this, &FlashRun::Log);
    connect(hub_.get(), &DeviceHub::deviceAdded, this, &FlashRun::Added);
    connect(hub_.get(), &DeviceHub::statusChanged, this,
            [this](TDevEntry* device, const QString& text, int) { status_[device] = text; });
    connect(hub_.get(), &DeviceHub::deviceRemoved, this,
            [this](TDevEntry* device) { status_.erase(device); });
    connect(
        hub_.get(), &DeviceHub::partsProgress, this,
        [this](TDevEntry* device, int done, int total) { report_.Progress(*device, done, total); });
    connect(hub_.get(), &DeviceHub::sessionFinished, this, &FlashRun::Finished);
    connect(hub_.get(), &DeviceHub::scanFinished, this, &FlashRun::PassFinished);
}

FlashRun::~FlashRun()
{
    hub_->Close();
}

void FlashRun::Start()
{
    hub_->HoldScans(false);
    hub_->DeviceChanged();
    if (setup_.Options.Verb == FlashVerb::Write) {
        // Only a write run has a timeout; list and station runs end otherwise. The default of 60 s
        // arms a 60000 ms timer.
        QTimer::singleShot(setup_.Options.TimeoutSeconds * 1000, this, [this] {
            if (ended_) return;
            timedOut_ = true;
            End(VerdictCode());
        });
    }
}

void FlashRun::DeviceChanged()
{
    // After End, device changes start no new scan.
    if (!ended_) hub_->DeviceChanged();
}

void FlashRun::Interrupt(int signal)
{
    if (ended_) return;
    // Set before End, so End keeps the signal's code instead of replacing it with a verdict.
    interruptSignal_ = signal;
    // 15 (SIGTERM) gives kExitTerminated; any other signal gives kExitInterrupted.
    End(signal == 15 ? kExitTerminated : kExitInterrupted);
}

void FlashRun::Log(int kind, int32_t device, const QString& text)
{
    const QString line = LogLinePrefix(device) + text;
    if (setup_.LogSink) setup_.LogSink(line);
    if (!setup_.KeepLogFile) return;
    const QDateTime now = QDateTime::currentDateTime();
    QString reason;
    const bool written = AppendDailyLogLine(setup_.LogsFolder, now, line, &reason);
    // Only the first failure of a failing streak is reported; a successful write clears
    // logFailing_, so a later failure is reported again.
    if (written || logFailing_) {
        logFailing_ = !written;
        return;
    }
    logFailing_ = true;
    // The failure goes only to the sink, not through Log, which would try the same file again.
    if (setup_.LogSink)
        setup_.LogSink(FormatLogText(
            LoaderText(LoaderTextId::LogFileUnwritable),
            {QDir::toNativeSeparators(DailyLogPath(setup_.LogsFolder, now)), reason}));
    (void)kind;
}

bool FlashRun::LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version)
{
    // Firmware messages are logged as device 0; sha256_ is filled for FirmwareSha256.
    const FirmwareLogFunction log = [this](int kind, const QString& text) { Log(kind, 0, text); };
    return LoadChosenFirmware(setup_.Options.Image.has_value(),
                              setup_.Options.Image.value_or(QString()), log, blocks, version,
                              &sha256_);
}

bool FlashRun::Writes(const TDevEntry& device) const
{
    const FlashOptions& o = setup_.Options;
    if (ended_ || o.Verb == FlashVerb::List || !device.InBootloader) return false;
    if (!SerialWanted(o, QString::fromStdString(device.SerialText), device.SerialNumber))
        return false;
    // A station writes every plug-in; a write run each device once.
    if (o.Verb == FlashVerb::Write && done_.count(KeyOf(device))) return false;
    // Running sessions count with ended ones, so devices arriving together never exceed the count:
    // with --count 3, two ended and one running, 2 + 1 >= 3 refuses a fourth.
    if (o.Verb == FlashVerb::Write && o.Count > 0 &&
        sessionsEnded_ + static_cast<int>(hub_->RunningSessions()) >= o.Count)
        return false;
    return true;
}

void FlashRun::Added(TDevEntry* device)
{
    report_.Device(*device);
    const FlashOptions& o = setup_.Options;
    if (o.Verb == FlashVerb::List) return;
    const bool wanted =
        SerialWanted(o, QString::fromStdString(device->SerialText), device->SerialNumber);
    // Only a wanted device in application mode is reported as switched; a list run returned above.
    if (!device->InBootloader && wanted) report_.Switch(*device);
    // Awaited: a device this run writes, or one that restarts to be written when it is back.
    if (o.Verb == FlashVerb::Write && wanted && !done_.count(KeyOf(*device)) &&
        (device->InBootloader || device->BootloaderStarted))
        awaited_.insert(KeyOf(*device));
}

void FlashRun::Finished(TDevEntry* device, const WriteResult& result)
{
    ++sessionsEnded_;
    if (result.Code == kWriteOk)
        ++written_;
    else {
        ++failed_;
        // The first failure's code is kept and becomes the exit code, whatever fails later.
        if (!firstFailure_) firstFailure_ = result.Code;
    }
    const TDeviceKey key{result.DriverKind, result.SerialText};
    done_.insert(key);
    // Each --serial value is tested on its own through a one-serial option set, so serialsDone_
    // records exactly which values this device answered; one device may answer both its text and
    // its number.
    for (const QString& s : setup_.Options.Serials) {
        FlashOptions one;
        one.Serials = {s};
        if (SerialWanted(one, QString::fromStdString(result.SerialText), result.Serial))
            serialsDone_.insert(s);
    }

    // last forces the final figures out, even within 250 ms of the previous update.
    report_.Progress(*device, result.PartsDone, result.PartsTotal, true);
    const SessionRecord record = RecordOf(result, QDateTime::currentDateTime(), setup_.Source);
    const auto status = status_.find(device);
    report_.Result(record, status == status_.end() ? QString() : status->second);
    QString reason;
    const bool kept = AppendSessionRecord(setup_.LogsFolder, record, &reason);
    if (!kept && !recordFailing_)
        Log(Error, 0,
            FormatLogText(
                LoaderText(LoaderTextId::SessionRecordUnwritable),
                {QDir::toNativeSeparators(DailySessionRecordPath(setup_.LogsFolder, record.When)),
                 reason}));
    // As with the log file, an unwritable record file is reported once per failing streak.
    recordFailing_ = !kept;
    // Checked once the hub has finished with this session (the record is still listed now).
    QTimer::singleShot(0, this, &FlashRun::CheckEnd);
}

void FlashRun::PassFinished()
{
    const bool first = !firstPassDone_;
    firstPassDone_ = true;
    // Ended from the event loop, not from within the pass's own hand-over: the close awaits
    // the pass.
    if (setup_.Options.Verb == FlashVerb::List) {
        // A list run ends after its first pass only; later passes do nothing.
        if (first) QTimer::singleShot(0, this, [this] { End(kExitOk); });
        return;
    }
    QTimer::singleShot(0, this, &FlashRun::CheckEnd);
}

void FlashRun::CheckEnd()
{
    const FlashOptions& o = setup_.Options;
    // Station runs never end here, only on an interrupt. A write run is not judged before its
    // first pass has looked for devices.
    if (ended_ || o.Verb != FlashVerb::Write || !firstPassDone_) return;
    if (hub_->RunningSessions() > 0) return;
    if (o.Count > 0) {
        // With --count, the run ends once that many sessions have ended, whether they wrote or
        // failed.
        if (sessionsEnded_ >= o.Count) End(VerdictCode());
        return;
    }
    if (awaited_.empty() && o.Serials.isEmpty()) return;  // nothing yet: wait for a device
    // Without --count, every awaited device and every --serial value must have had a session; e.g.
    // two boards found in their bootloader are both awaited, and the run ends after the second
    // session ends.
    for (const TDeviceKey& key : awaited_)
        if (!done_.count(key)) return;
    for (const QString& s : o.Serials)
        if (!serialsDone_.count(s)) return;
    End(VerdictCode());
}

int FlashRun::VerdictCode() const
{
    // The order decides: a failure's code comes before no session, and no session before a
    // timeout.
    if (firstFailure_) return firstFailure_;
    if (sessionsEnded_ == 0) return kExitNoSession;
    // The timeout came before every device awaited had its session: not a success.
    if (timedOut_) return kExitNoSession;
    return kExitOk;
}

void FlashRun::End(int exitCode)
{
    if (ended_) return;
    // Set before Close, so Writes refuses any device found while the sessions stop, and CheckEnd
    // and the timer return at once.
    ended_ = true;
    // Every session still running is stopped and awaited; each ends with code 2 and its result.
    hub_->Close();
    // A write's verdict once every session has ended: one stopped by the timeout is a failure
    // like any other.
    if (interruptSignal_ == 0 && setup_.Options.Verb == FlashVerb::Write &&
        (exitCode == kExitOk || exitCode == kExitNoSession))
        exitCode = VerdictCode();
    exitCode_ = exitCode;
    // A summary is always printed, whichever way the run ended.
    report_.Summary(written_, failed_, clock_.elapsed());
    emit ended(exitCode_);
}
