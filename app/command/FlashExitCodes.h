#pragma once
// The exit codes of gxfwflash beyond a session's own result codes (1-9).

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoSession = 10;     // none ran, or not every device awaited had one
inline constexpr int kExitUsage = 64;         // EX_USAGE
inline constexpr int kExitImageRefused = 65;  // EX_DATAERR
inline constexpr int kExitNoDriver = 69;      // EX_UNAVAILABLE
inline constexpr int kExitHung = 70;          // EX_SOFTWARE: sessions did not stop in time
inline constexpr int kExitOtherCopy = 75;     // EX_TEMPFAIL
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT
inline constexpr int kExitTerminated = 143;   // 128 + SIGTERM
