#pragma once
// The result codes of a write session, in one place: the session's ErrorCode, the verdict's
// texts, the session record's "result" and the headless command's exit code all use them.

#include <cstdint>

enum WriteCode : int32_t {
    kWriteOk = 0,                 // every non-empty sector written, the device finished
    kWriteLoadFailed = 1,         // the firmware failed to load
    kWriteStopped = 2,            // asked to stop (the device vanished, the window closes)
    kWriteBlockOutsideImage = 3,  // a block of the firmware does not fit the device's flash
    kWriteNothingToWrite = 4,     // every sector from the first writable one on is empty
    kWriteEraseFailed = 5,        // a sector failed to erase
    kWritePartFailed = 6,         // a sector failed to write
    kWriteOpenFailed = 7,         // the device failed to open
    // The session raised an error of the loader's own (its text is logged): it ends as failed,
    // its device aborted and closed, and no other session is touched.
    kWriteRaised = 8,
    kWriteNotCompatible = 9,  // firmware and device are not compatible
};
