#pragma once
// Reading a firmware image from its two sources, an image file or the image embedded in the
// program, and checking it. No widgets: the window decides which source is selected and shows
// the result.

#include "devices/Structs.h"
#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareImage.h"

#include <QString>

// The image file at path. When path names no existing file, logs message 31 with the path (an
// Error line) and fails; a file that cannot be opened, or that is read short, fails without a
// line of its own. Otherwise the result of ParseFirmwareImage, whose lines go to log.
// sha256, when given, receives the SHA-256 of the bytes read (lower-case hex), also when the
// image is then refused, and is emptied when nothing was read.
bool LoadFirmwareImageFile(const QString& path, const FirmwareLogFunction& log,
                           TFirmwareVersion& version, TFirmwareBlockList& blocks,
                           QString* sha256 = nullptr);

// The program's resource "FRMV" of type "RC_DATA". A missing or empty resource fails without a
// line of its own.
bool LoadEmbeddedFirmwareImage(const FirmwareLogFunction& log, TFirmwareVersion& version,
                               TFirmwareBlockList& blocks, QString* sha256 = nullptr);

// What a write session loads: the image file at path (fromFile; an empty path is a missing file),
// or the embedded image, with the lines the log shows for it (LogFirmwareLoad after the source's
// own lines). blocks is emptied first.
bool LoadChosenFirmware(bool fromFile, const QString& path, const FirmwareLogFunction& log,
                        TFirmwareBlockList& blocks, TFirmwareVersion& version,
                        QString* sha256 = nullptr);
// The lines that follow a load: on failure message 30 (an Error line); on success the source's
// line (message 27 with the path and a closing quote, or message 26), then the image's version
// (28) and date (29).
void LogFirmwareLoad(const FirmwareLogFunction& log, bool loaded, bool fromFile,
                     const QString& path, const TFirmwareVersion& version);
