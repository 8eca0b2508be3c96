#pragma once
// The outcome of one write session as one value: what the verdict, the log's elapsed time, the
// session record and the headless command's result line are all made from. A copy, so it stays
// true after the session and its device record have gone.

#include "devices/Structs.h"
#include "sessions/WriteCodes.h"

#include <QString>

#include <cstdint>
#include <string>

struct WriteResult {
    // The device as the session found it.
    int32_t Serial = 0;
    std::string SerialText;
    int32_t DriverKind = FtdiDriver;
    uint32_t ProcessorId = 0;
    TFirmwareVersion FirmwareBefore;  // what the device reported before the write
    TFirmwareVersion BootloaderBefore;
    // The image written: its version, and where it came from (empty: the embedded image).
    TFirmwareVersion ImageVersion;
    QString ImageSource;
    QString ImageSha256;  // of the container the session loaded, lower-case hex
    // The verdict.
    int32_t Code = kWriteOk;  // a WriteCode
    uint32_t LastStatus = 0;  // of the last erase or write-part reply that passed the header test
    int32_t DurationMs = 0;
    int32_t SectorsWritten = 0;
    int32_t PartsWritten = 0;
    int32_t PartsDone = 0;  // written or skipped, for the progress
    int32_t PartsTotal = 0;
};
