/*
 * Runs a worker's log line and its firmware load on the owner's thread through HandOver, while the
 * worker waits until each has run.
 */
#include "devices/WorkerHost.h"

#include "platform/WorkerThread.h"

#include <QString>

bool HandOverLogLine(TWorkerThread& worker, TWorkerHostBase& host, const TDevEntry* device)
{
    return worker.HandOver([&] {
        // With a record given, its SerialNumber is read here on the owner's thread, not when the
        // slot was filled.
        host.WorkerLog(worker.Log.Kind, device ? device->SerialNumber : worker.Log.Device,
                       worker.Log.Text);
    });
}

bool LoadFirmwareThroughWindow(TWorkerThread& worker, TSessionHost& host,
                               TFirmwareBlockList& blocks, TFirmwareVersion& version,
                               QString* source, QString* sha256)
{
    bool loaded = false;
    const bool ran = worker.HandOver([&] {
        try {
            if (source) *source = host.FirmwareSource();
            loaded = host.LoadFirmware(blocks, version);
            if (sha256) *sha256 = host.FirmwareSha256();
        } catch (...) {
            loaded = false;
        }
    });
    // ran is false when the owner was gone and the load never ran.
    return ran && loaded;
}
