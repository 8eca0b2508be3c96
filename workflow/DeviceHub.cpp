#include "workflow/DeviceHub.h"

#include "core/Language.h"
#include "core/LoaderTexts.h"
#include "core/LogFormat.h"
#include "devices/RunningSessions.h"
#include "devices/Text8.h"
#include "platform/ScopeExit.h"
#include "sessions/BootProtocol.h"
#include "sessions/Identification.h"
#include "sessions/WriteProcess.h"

#include <QTimer>

#include <algorithm>

namespace {
constexpr int kTriggerMs = 100;
}  // namespace

DeviceHub::DeviceHub(TFirmwareProvider& firmware, WindowThreadErrorHandler onError, QObject* parent)
    : QObject(parent), Identify(IdentifyDevice), firmware_(firmware)
{
    // Workers hand their log lines and results to this object's thread through it.
    InstallWindowThreadCalls(this, std::move(onError));
    devTimer_ = new QTimer(this);
    devTimer_->setObjectName(QStringLiteral("DevTimer"));
    devTimer_->setInterval(kTriggerMs);
    connect(devTimer_, &QTimer::timeout, this, [this] {
        // Held (the driver libraries are not bound yet): it simply fires again.
        if (scansHeld_) return;
        devTimer_->stop();
        StartScan();
    });
    devTimer_->start();
}

DeviceHub::~DeviceHub()
{
    Close();
}

void DeviceHub::Log(int kind, int32_t device, const QString& format,
                    std::initializer_list<LogArg> args)
{
    const qsizetype extra = device ? kDeviceLogBufferExtra : kLogBufferExtra;
    emit logLine(kind, device, FormatLogTextInto(format.size() + extra, format, args));
}

void DeviceHub::WorkerLog(int kind, int32_t device, const QString& text)
{
    emit logLine(kind, device, text);
}

TDevEntry* DeviceHub::Listed(const TDevEntry* device) const
{
    const auto it = std::find_if(DeviceList.begin(), DeviceList.end(),
                                 [device](const auto& e) { return e.get() == device; });
    return it == DeviceList.end() ? nullptr : it->get();
}

size_t DeviceHub::RunningSessions() const
{
    return static_cast<size_t>(std::count_if(DeviceList.begin(), DeviceList.end(),
                                             [](const auto& e) { return e->Writer != nullptr; }));
}

// ---- Discovery

void DeviceHub::DeviceChanged()
{
    if (Closed()) return;
    devTimer_->stop();
    devTimer_->start();
}

void DeviceHub::StartScan()
{
    if (Closed()) return;
    if (currentScan_) {
        // Seen once the pass has finished: a device plugged in meanwhile is not lost.
        scanRequestedWhileRunning_ = true;
        return;
    }
    auto scan = std::make_unique<TReadVersion>(*this, Identify);
    TReadVersion* started = scan.get();
    // The registry keeps it until it has ended; it frees itself then.
    if (workers_.Start(std::move(scan), QThread::NormalPriority)) currentScan_ = started;
}

void DeviceHub::ScanFinished(TReadVersion& scan)
{
    // A pass that finishes while the hub closes changes nothing: its devices are freed.
    if (scan.StopRequested()) return;
    const ScopeExit clear([this] {
        currentScan_ = nullptr;
        // A request refused while the pass ran: one more pass, 100 ms from now, through the
        // trigger, so that it and a notification that came meanwhile make one pass.
        if (scanRequestedWhileRunning_ && !Closed()) {
            scanRequestedWhileRunning_ = false;
            devTimer_->start();
        }
    });
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceListLock);
        RemoveDetached();
        ReportRejected(scan);
        AddFound(scan);
    }
    emit scanFinished();
}

void DeviceHub::RemoveDetached()
{
    for (auto it = DeviceList.begin(); it != DeviceList.end();) {
        TDevEntry& device = **it;
        // A device still being written goes when its session ends.
        if (!device.Detached || device.Writer) {
            ++it;
            continue;
        }
        Log(Normal, device.SerialNumber, Msg(kMsgDeviceDisconnected));
        emit deviceRemoved(&device);
        ChannelClose(device);
        it = DeviceList.erase(it);
    }
}

void DeviceHub::AddFound(TReadVersion& scan)
{
    for (std::unique_ptr<TDevEntry>& found : scan.FoundDevices) {
        TDevEntry& device = *found;
        const int32_t number = device.SerialNumber;
        Log(Normal, number, Msg(kMsgDeviceConnected));
        // Shown at last: a failure of its identification, once reported, is over.
        const auto reported = reportedRejections_.find(KeyOf(device));
        if (reported != reportedRejections_.end() && reported->second != kScanDuplicateSerial)
            reportedRejections_.erase(reported);
        DeviceList.push_back(std::move(found));
        emit deviceAdded(&device);
        emit statusChanged(&device, Msg(kMsgDeviceConnected), Normal);
        Log(Normal, number, Msg(kMsgFirmwareVersionIs), {FormatVersion(device.FirmwareVersion)});
        // The bootloader line carries no device number.
        if (device.InBootloader)
            Log(Normal, 0, Msg(kMsgBootloaderVersionIs), {FormatVersion(device.BootloaderVersion)});
        Log(Normal, number, Msg(kMsgProcessorIdIs), {device.ProcessorId});
        Log(Normal, number, Msg(device.InBootloader ? kMsgModeBootloader : kMsgModeFirmware));
        if (!device.InBootloader && device.BootloaderStarted)
            emit statusChanged(&device, Msg(kMsgReconnectDevice), Success);
        if (device.InBootloader && WriteNewDevice && WriteNewDevice(device)) WriteDevice(&device);
    }
    scan.FoundDevices.clear();
}

void DeviceHub::ReportRejected(const TReadVersion& scan)
{
    // A device is told about once per plug-in, not at every pass: what a complete list no longer
    // shows is forgotten, and a duplicate once its key is listed only once.
    for (auto it = reportedRejections_.begin(); it != reportedRejections_.end();) {
        const auto listed = std::count(scan.Listed.begin(), scan.Listed.end(), it->first);
        const bool gone = it->second == kScanDuplicateSerial ? listed < 2 : listed == 0;
        if (scan.ListComplete(it->first.DriverKind) && gone)
            it = reportedRejections_.erase(it);
        else
            ++it;
    }
    for (const TRejectedDevice& rejected : scan.Rejected) {
        if (!reportedRejections_.emplace(rejected.Key, rejected.ScanError).second) continue;
        const QString serial = DecodeText8(rejected.Key.SerialText);
        if (rejected.ScanError == kScanDuplicateSerial) {
            Log(Error, rejected.SerialNumber, LoaderText(LoaderTextId::DuplicateSerial), {serial});
            continue;
        }
        // Message 5 under the device's own prefix, with its serial text as listed.
        emit logLine(Error, rejected.SerialNumber,
                     FormatLogText(Msg(kMsgSearchError),
                                   {scan.ElapsedMs, rejected.ScanError, rejected.LastReplyCode}) +
                         FormatLogText(LoaderText(LoaderTextId::SerialTextSuffix), {serial}));
    }
}

// ---- Write sessions

void DeviceHub::WriteDevice(TDevEntry* device)
{
    bool start = false;
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceListLock);
        device = Listed(device);
        start = device && device->InBootloader && !device->Writer;
    }
    if (!device) {
        Log(Error, 0, Msg(kMsgDeviceObjectNotFound));
        return;
    }
    if (start) StartFirmwareWrite(*device);
}

void DeviceHub::StartFirmwareWrite(TDevEntry& device)
{
    if (device.Writer) {
        Log(Normal, device.SerialNumber, Msg(kMsgAlreadyLoading));
        return;
    }
    if (Closed()) return;  // the hub closes: no new session
    auto session = std::make_unique<TWriteThread>(*this, device, SkipCompatibilityCheck);
    {
        // Stored before the thread starts: a scan that finds the device gone asks it to stop.
        std::lock_guard<std::recursive_mutex> lock(DeviceListLock);
        device.Writer = session.get();
    }
    const TWorkerThread* started = session.get();
    if (!workers_.Start(std::move(session), QThread::NormalPriority)) {
        std::lock_guard<std::recursive_mutex> lock(DeviceListLock);
        device.Writer = nullptr;
        return;
    }
    RunningSessions::Process().Add(started, device.SerialNumber);
    emit sessionStarted(&device);
    Log(Normal, device.SerialNumber, Msg(kMsgStartingUpdate));
    emit statusChanged(&device, Msg(kMsgUpdating), Success);
}

bool DeviceHub::LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version)
{
    return firmware_.LoadFirmware(blocks, version);
}

QString DeviceHub::FirmwareSource() const
{
    return firmware_.FirmwareSource();
}

void DeviceHub::ShowProgress(TDevEntry& device, int position)
{
    emit progress(&device, position);
    // Called while the session waits in its hand-over: its counts hold still meanwhile.
    if (const auto* session = dynamic_cast<const TWriteThread*>(device.Writer))
        emit partsProgress(&device, session->PartsDone, session->PartsTotal);
}

void DeviceHub::ShowVerdict(TDevEntry& device, const WriteResult& r)
{
    const int32_t number = device.SerialNumber;
    if (r.Code == kWriteOk) {
        emit statusChanged(&device, Msg(kMsgUpdateSucceededStatus), Success);
        Log(Normal, number, Msg(kMsgUpdateSucceeded), {r.DurationMs});
        return;
    }
    // The status first, then the log line; the lock messages win whatever the code.
    if (r.LastStatus == STATUS_DEVICE_LOCKED) {
        emit statusChanged(&device, Msg(kMsgDeviceLocked), Error);
        emit logLine(Error, number, Msg(kMsgSettingsProtected));
    } else if (r.Code == kWriteNotCompatible) {
        emit statusChanged(&device, Msg(kMsgNotCompatibleStatus), Error);
        emit logLine(Error, number, Msg(kMsgNotCompatible));
    } else {
        emit statusChanged(&device, FormatLogText(Msg(kMsgUpdateErrorStatus), {r.Code}), Error);
        emit logLine(Error, number,
                     FormatLogText(Msg(kMsgUpdateError), {r.DurationMs, r.Code, r.LastStatus}));
    }
}

void DeviceHub::WriteFinished(TWriteThread& session)
{
    TDevEntry& device = *session.Device;
    const WriteResult result = session.Result();
    RunningSessions::Process().Remove(&session);
    ShowVerdict(device, result);

    bool detached = false;
    {
        // A pass marks the record detached from its own thread, under this lock; read here, the
        // flag agrees with the link just cleared: a pass that comes later removes the record
        // itself.
        std::lock_guard<std::recursive_mutex> lock(DeviceListLock);
        if (device.Writer == &session) device.Writer = nullptr;
        detached = device.Detached;
    }
    emit sessionFinished(&device, result);

    if (detached) {
        // The device vanished while it was written. Its own record goes, not the first one of its
        // serial number: two devices may share one.
        std::lock_guard<std::recursive_mutex> lock(DeviceListLock);
        Log(Normal, device.SerialNumber, Msg(kMsgDeviceDisconnected));
        emit deviceRemoved(&device);
        ChannelClose(device);
        RemoveDevice(DeviceList, &device);
    }
}

// ---- The close

void DeviceHub::Close()
{
    if (!Closed()) {
        devTimer_->stop();
        scanRequestedWhileRunning_ = false;
        // Every worker still here, running or ended and not yet freed: each is asked to stop and
        // awaited while its hand-overs are served (a session's end among them).
        workers_.StopAll();
        currentScan_ = nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(DeviceListLock);
    for (std::unique_ptr<TDevEntry>& device : DeviceList) {
        ChannelClose(*device);
        emit deviceRemoved(device.get());
        device.reset();
    }
    DeviceList.clear();
}
