/*
 * Turns command-line words into options. A leading '/' or '-' is dropped and the word is
 * lowercased. An argument naming an existing .eraw file becomes the firmware file and allows
 * external firmware, and a later such argument replaces an earlier one. Two keywords set the
 * flags.
 */
#include "app/CommandLine.h"

#include <QFileInfo>
#include <QLocale>

namespace {
bool IsExistingEraw(const QString& path)
{
    const QFileInfo info(path);  // exists() follows links
    if (!info.exists() || info.isDir()) return false;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && path.mid(dot).compare(QLatin1String(".eraw"), Qt::CaseInsensitive) == 0;
}
}  // namespace

CommandLineOptions ParseCommandLine(const QStringList& args, PathRule rule)
{
    CommandLineOptions options;
    const QLocale locale;
    for (const QString& arg : args) {
        QString word = locale.toLower(arg);
        if (word.startsWith(QLatin1Char('/')) || word.startsWith(QLatin1Char('-')))
            word.remove(0, 1);

        // With PathRule::AsWritten the file test uses the argument unchanged; otherwise it uses
        // the lowercased word without its prefix.
        const QString& path = rule == PathRule::AsWritten ? arg : word;
        if (!path.isEmpty() && IsExistingEraw(path)) {
            options.ExternalFirmwareAllowed = true;
            options.FirmwareFile = path;
        }
        if (word == QLatin1String("externfirmware")) options.ExternalFirmwareAllowed = true;
        if (word == QLatin1String("dontcheckcpbl")) options.SkipCompatibilityCheck = true;
    }
    return options;
}
