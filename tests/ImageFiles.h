#pragma once
// Image files for the tests that write devices: a payload packed as the loader's container.

#include "firmware/ImagePacking.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

// Packs payload as an image of that version, dated 01.02.2020 03:04:05, into the file at path;
// false when the file cannot be written.
inline bool WritePackedImage(const QString& path, const std::vector<uint8_t>& payload,
                             const char* version = "GXST-1.50")
{
    const std::vector<uint8_t> image =
        PackFirmwareImage(payload, version, std::string_view("01.02.2020 03:04:05"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const qint64 size = static_cast<qint64>(image.size());
    return f.write(reinterpret_cast<const char*>(image.data()), size) == size;
}
