#pragma once
// The command line of gxfwflash: what to do, with which image, on which devices, and how to
// report it. No devices, no output: parsed and checked here, used by the run.

#include <QString>
#include <QStringList>

#include <optional>

enum class FlashVerb { List, Write, Station, Help, Version };

struct FlashOptions {
    FlashVerb Verb = FlashVerb::Help;
    std::optional<QString> Image;  // none: the embedded image
    int Count = 0;                 // 0: no count given
    QStringList Serials;           // empty: every device
    int TimeoutSeconds = 60;
    bool StartApplication = false;
    bool SkipCompatibilityCheck = false;
    bool Json = false;
    QString Station;
    QString Operator;
};

// Parses the arguments after the program's name. Nullopt with the reason in error for a usage
// error (exit code 64).
std::optional<FlashOptions> ParseFlashOptions(const QStringList& arguments, QString& error);

// Whether serial (the device's serial text, or its number) is one of the options' serials; true
// for every device when none was given.
bool SerialWanted(const FlashOptions& options, const QString& serialText, int32_t number);

// The text of --help: every verb, option and exit code.
QString FlashUsage();
