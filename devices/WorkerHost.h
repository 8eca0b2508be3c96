#pragma once
// The narrow seams between the worker threads and the thread that owns them (the window thread).
// Workers never see who owns them: a scan pass reaches what a scan needs through TScanHost, a write
// session what a session needs through TSessionHost, and no more. The device hub implements both
// (workflow/DeviceHub.h); tests may give hosts of their own. Each hand-over goes to the owner's
// thread through the worker's HandOver (platform/WorkerThread.h).

#include "devices/DeviceList.h"
#include "devices/Structs.h"

#include <QString>

#include <cstdint>
#include <mutex>

class QObject;
class QString;
class TFirmwareBlockList;
class TReadVersion;
class TWorkerThread;
class TWriteThread;

// What both halves have: the thread the hand-overs go to, and the log.
class TWorkerHostBase {
public:
    // The object whose thread is the owner's thread: the target of every hand-over.
    virtual QObject* WindowThreadObject() = 0;
    // Owner's thread only, inside a hand-over: logs a worker's finished line with the prefix for
    // device (0 for none) and the text, before the hand-over returns.
    virtual void WorkerLog(int kind, int32_t device, const QString& text) = 0;

protected:
    ~TWorkerHostBase() = default;
};

// What a scan pass needs: the device list with its lock, and its termination handler.
class TScanHost : public virtual TWorkerHostBase {
public:
    // Owner's thread, inside the pass's hand-over: the termination handler of a pass.
    virtual void ScanFinished(TReadVersion& scan) = 0;
    // Any thread, but only while holding SharedDeviceListLock(): the device list, its records'
    // Detached flags and their links to the write sessions.
    virtual TDeviceList& SharedDeviceList() = 0;
    virtual std::recursive_mutex& SharedDeviceListLock() = 0;

protected:
    ~TScanHost() = default;
};

// What a write session needs: the firmware, progress, "Start application" and its end.
class TSessionHost : public virtual TWorkerHostBase {
public:
    // ---- Owner's thread only: called inside a session's hand-over.
    // Fills blocks and version from the selected firmware; false after logging a failure. May
    // raise (an oversized block).
    virtual bool LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version) = 0;
    // Where LoadFirmware takes the image from now: the image file's path, or empty for the
    // embedded image.
    virtual QString FirmwareSource() const = 0;
    // The termination handler of a write session.
    virtual void WriteFinished(TWriteThread& session) = 0;
    // The session's progress, 0 to 100.
    virtual void ShowProgress(TDevEntry& device, int position) = 0;
    // The SHA-256 (lower-case hex) of the image container the last LoadFirmware read; empty when
    // the owner does not know it.
    virtual QString FirmwareSha256() const { return QString(); }

    // ---- Any thread.
    // Whether "Start application" holds now: a copy the owner keeps for the sessions, so that no
    // session reads a widget.
    virtual bool StartApplicationRequested() const = 0;

protected:
    ~TSessionHost() = default;
};

// Hands the worker's filled log slot to the owner's thread and returns once it is logged. The
// device number is the slot's, or, when device is given, that record's SerialNumber read on the
// owner's thread at hand-over time. False when the owner is gone and the line was dropped.
bool HandOverLogLine(TWorkerThread& worker, TWorkerHostBase& host,
                     const TDevEntry* device = nullptr);

// LoadFirmware for a session, run on the owner's thread while the session waits. An error the
// load raises, and a load that never ran because the owner is gone, are a failed load: the
// session reports it by its own result code, so no dialog appears. source, when given, receives
// the FirmwareSource of that same load, sha256 its FirmwareSha256.
bool LoadFirmwareThroughWindow(TWorkerThread& worker, TSessionHost& host,
                               TFirmwareBlockList& blocks, TFirmwareVersion& version,
                               QString* source = nullptr, QString* sha256 = nullptr);
