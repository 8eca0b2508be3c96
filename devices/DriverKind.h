#pragma once
// Which driver library serves a device: it found it, and it alone serves it while it is known.

#include <cstdint>

enum TDriverKind : int32_t { FtdiDriver = 0, VendorDriver = 1 };
