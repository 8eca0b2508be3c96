#pragma once
// The device workflow without any window: the list of attached devices, the scan passes that keep
// it in step with the driver libraries, the write sessions and their verdicts. The window and the
// headless command are views of it. Everything here runs on the thread that owns the hub (the
// window thread); its workers reach it through the two halves of the worker seam, each hand-over
// waiting until this thread has run it. The views learn of every change by the signals below,
// delivered at once on this thread, and ask for a write with WriteDevice.

#include "devices/DeviceList.h"
#include "devices/ReadVersion.h"
#include "devices/WorkerHost.h"
#include "platform/WindowThreadCall.h"
#include "platform/WorkerThread.h"
#include "sessions/WriteResult.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

class QTimer;
class TFirmwareBlockList;
class TWriteThread;

// Where a session's firmware comes from: the window's file box or embedded image, the command's
// --image. Called on the hub's thread.
class TFirmwareProvider {
public:
    // Fills blocks and version; false after logging a failure. May raise.
    virtual bool LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version) = 0;
    // The image file's path, or empty for the embedded image.
    virtual QString FirmwareSource() const = 0;
    // The SHA-256 (lower-case hex) of the container the last LoadFirmware read, or empty.
    virtual QString FirmwareSha256() const { return QString(); }

protected:
    ~TFirmwareProvider() = default;
};

class DeviceHub : public QObject, public TScanHost, public TSessionHost {
    Q_OBJECT

public:
    // firmware: what every session loads. onError: receives what a handed-over call raised on
    // this thread (the worker goes on either way).
    explicit DeviceHub(TFirmwareProvider& firmware, WindowThreadErrorHandler onError = {},
                       QObject* parent = nullptr);
    // Closes (Close) if that has not been done.
    ~DeviceHub() override;

    // ---- Options the views set.
    // The command line's "dontcheckcpbl".
    bool SkipCompatibilityCheck = false;
    // "Start application": a copy the sessions read from their own threads.
    void SetStartApplication(bool on) { startApplication_.store(on); }
    // Asked for each new device in its bootloader as a pass adds it: true starts its session at
    // once ("Update automatically"). Unset: never.
    std::function<bool(const TDevEntry&)> WriteNewDevice;
    // The identification of each new device, by the scan passes.
    IdentifyFunction Identify;

    // ---- Discovery.
    // The one-shot trigger of a pass, 100 ms, running from the hub's creation: a pass starts when
    // it fires. Each device-change notification restarts it (DeviceChanged).
    QTimer* DevTimer() const { return devTimer_; }
    void DeviceChanged();
    // While held, the trigger fires in vain and fires again (the window holds it until the driver
    // libraries are bound).
    void HoldScans(bool held) { scansHeld_ = held; }
    // Starts a pass unless one runs. A request made while one runs is remembered: one more pass
    // starts 100 ms after that pass has finished, so a device plugged in meanwhile is not lost.
    void StartScan();
    // The pass that runs, null when none does. At most one pass runs at a time.
    TReadVersion* CurrentScan() const { return currentScan_; }

    // ---- Write sessions.
    // A view's request to write device (the update button): a device no longer listed is message
    // 14; one in its bootloader without a session gets one; otherwise nothing happens.
    void WriteDevice(TDevEntry* device);
    // Creates and starts the session of one device (message 17 when one runs already).
    void StartFirmwareWrite(TDevEntry& device);
    size_t RunningSessions() const;

    // ---- The device list. Read on this thread; changed here under its lock.
    TDeviceList DeviceList;
    std::recursive_mutex DeviceListLock;
    // The record of device in the list, or null: a view's pointer may be to a record gone since.
    TDevEntry* Listed(const TDevEntry* device) const;

    // ---- The close: every worker stopped and awaited, serving its hand-overs meanwhile, then
    // every channel closed and every record freed, under the list's lock. Nothing starts after.
    void Close();
    bool Closed() const { return workers_.Closed(); }
    // Every live worker of the hub, scan passes and sessions; a bench or test may start its own
    // workers here, to be stopped and awaited by the close like the hub's.
    WorkerRegistry& Workers() { return workers_; }

    // ---- The worker seam's two halves (devices/WorkerHost.h).
    QObject* WindowThreadObject() override { return this; }
    void WorkerLog(int kind, int32_t device, const QString& text) override;
    void ScanFinished(TReadVersion& scan) override;
    TDeviceList& SharedDeviceList() override { return DeviceList; }
    std::recursive_mutex& SharedDeviceListLock() override { return DeviceListLock; }
    bool LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version) override;
    QString FirmwareSource() const override;
    QString FirmwareSha256() const override { return firmware_.FirmwareSha256(); }
    void WriteFinished(TWriteThread& session) override;
    void ShowProgress(TDevEntry& device, int position) override;
    bool StartApplicationRequested() const override { return startApplication_.load(); }

signals:
    // A log line: its kind, the device number of its prefix (0 for none) and its text.
    void logLine(int kind, int32_t device, const QString& text);
    // The record joined the list: it lives until deviceRemoved. Its status follows at once.
    void deviceAdded(TDevEntry* device);
    // The record is about to be destroyed.
    void deviceRemoved(TDevEntry* device);
    // The device's status line: a text and its kind (1 Error, 2 Success).
    void statusChanged(TDevEntry* device, const QString& text, int kind);
    // The device's session moved on: 0 to 100, and its parts written or skipped of all.
    void progress(TDevEntry* device, int position);
    void partsProgress(TDevEntry* device, int partsDone, int partsTotal);
    void sessionStarted(TDevEntry* device);
    // The verdict has been shown (status and log line): what the session did.
    void sessionFinished(TDevEntry* device, const WriteResult& result);
    // A pass has ended and its changes are made.
    void scanFinished();

private:
    void Log(int kind, int32_t device, const QString& format,
             std::initializer_list<LogArg> args = {});
    void RemoveDetached();
    void AddFound(TReadVersion& scan);
    // The devices a pass did not add, in red, each once per plug-in.
    void ReportRejected(const TReadVersion& scan);
    void ShowVerdict(TDevEntry& device, const WriteResult& result);

    TFirmwareProvider& firmware_;
    WorkerRegistry workers_{this};
    QTimer* devTimer_ = nullptr;
    TReadVersion* currentScan_ = nullptr;
    bool scanRequestedWhileRunning_ = false;
    bool scansHeld_ = false;
    std::atomic<bool> startApplication_{false};
    // The devices already reported as not added, with their codes, until they are unplugged.
    std::map<TDeviceKey, int32_t> reportedRejections_;
};
