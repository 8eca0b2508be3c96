// gxfwflash: the loader without its window, for production lines and scripts. The same device
// hub, exchanges and verdicts as the window; results on standard output (one JSON object per line
// with --json), log lines on standard error, and an exit code that never says success for a
// failure or an interruption.

#include "app/IniFile.h"
#include "app/Settings.h"
#include "app/command/FlashExitCodes.h"
#include "app/command/FlashOptions.h"
#include "app/command/FlashReport.h"
#include "app/command/FlashRun.h"
#include "core/Language.h"
#include "core/LogFormat.h"
#include "devices/DriverBindings.h"
#include "platform/CodeSignature.h"
#include "platform/DataFolders.h"
#include "platform/DeviceNotifications.h"
#include "platform/DynamicLibrary.h"
#include "platform/OutsideMessages.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/Ticks.h"
#include "platform/UiLanguage.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace {
void PrintError(const QString& text)
{
    const QByteArray line = "gxfwflash: " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void PrintLine(std::FILE* to, const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), to);
    std::fflush(to);
}

// The language and the log-file choice of the settings file beside the loader (or in the user's
// folder), read without writing anything; the system's language where there is no file.
bool ReadSharedSettings(const LoaderFolders& folders)
{
    const QString path = folders.Settings + QString::fromLatin1(kSettingsFileName);
    if (!QFileInfo::exists(path)) {
        CurrentLanguage = LanguageFromSetting(QString(), SystemUiLanguageId());
        return false;
    }
    const SettingsFileValues values = ReadSettingsFile(IniFile(path), SystemUiLanguageId());
    CurrentLanguage = values.language;
    return values.placementNumbers > 6 && values.placement[6] == 1;
}

// Ends the process should the run not have ended by then: a stop that never comes back must not
// hold a production line.
void StartWatchdog(int seconds)
{
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        static const char line[] = "gxfwflash: the sessions did not stop in time\n";
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line, sizeof line - 1);
        _exit(kExitHung);
    }).detach();
}
}  // namespace

int main(int argc, char** argv)
{
    // Before anything can load a library, as the window does.
    RemoveWorkingFolderFromLibrarySearch();
    if (!VerifyOwnCodeSignature()) return kExitUsage;

#ifdef SIGPIPE
    // A reader that goes away (a pipe into "head") must not end the process with devices half
    // written: the lines are lost, the sessions go on and are recorded.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<FlashOptions> parsed =
        ParseFlashOptions(QCoreApplication::arguments().mid(1), error);
    if (!parsed) {
        PrintError(error.isEmpty() ? QStringLiteral("usage error") : error);
        PrintLine(stderr, QStringLiteral("Try 'gxfwflash --help'."));
        return kExitUsage;
    }
    const FlashOptions& options = *parsed;
    if (options.Verb == FlashVerb::Help) {
        PrintLine(stdout, FlashUsage());
        return kExitOk;
    }
    if (options.Verb == FlashVerb::Version) {
        PrintLine(stdout, QStringLiteral("gxfwflash " GX_VERSION));
        return kExitOk;
    }

    // One copy per user, window or command: the devices are never opened by two.
    const SingleInstance::Result instance = SingleInstance::Acquire(500);
    if (instance.outcome == SingleInstance::Outcome::OtherCopyRuns) {
        PrintError(QStringLiteral("another copy of the loader is running"));
        return kExitOtherCopy;
    }
    if (instance.outcome != SingleInstance::Outcome::Held) {
        PrintError(QStringLiteral("cannot create the instance lock %1: %2")
                       .arg(instance.where, instance.reason));
        return kExitOtherCopy;
    }

    const LoaderFolders folders =
        ChooseLoaderFolders(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    const bool keepLogFile = ReadSharedSettings(folders);

    FlashRun::Setup setup;
    setup.Options = options;
    setup.LogsFolder = folders.Logs;
    setup.KeepLogFile = keepLogFile;
    setup.Source = ThisProgram(QStringLiteral("gxfwflash"));
    setup.Source.Station = options.Station;
    setup.Source.Operator = options.Operator;
    // On a terminal the rows are redrawn in place: log lines there would tear them apart, so
    // they go only where standard error leads elsewhere.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    const bool logToStderr = options.Json || !terminal || isatty(STDERR_FILENO) != 1;
    setup.LogSink = [logToStderr](const QString& line) {
        if (logToStderr) PrintLine(stderr, line);
    };
    FlashReport report(options.Json, stdout, terminal);
    FlashRun run(std::move(setup), report);

    // The image is checked once before any device is touched.
    if (options.Verb != FlashVerb::List) {
        TFirmwareBlockList blocks;
        TFirmwareVersion version;
        const bool loaded = run.LoadFirmware(blocks, version);
        ClearFirmwareBlocks(blocks);
        if (!loaded) {
            PrintError(QStringLiteral("the image was refused"));
            return kExitImageRefused;
        }
    }

    const TDriverBindings bound = BindMissingDriverLibraries();
    if (!bound.Ftdi && !bound.Vendor) {
        PrintError(Msg(kMsgNoDriverLibrary));
        return kExitNoDriver;
    }
    if (!bound.Ftdi) run.Log(Error, 0, Msg(kMsgFtdiDriverMissing));
    if (!bound.Vendor) run.Log(Error, 0, Msg(kMsgVendorDriverMissing));

    const FineTimerResolution fineSleeps;
    QObject::connect(&run, &FlashRun::ended, &app, [&app](int code) { app.exit(code); });
    InstallTerminationHandler(
        &app,
        [&run] {
            StartWatchdog(5);
            run.Interrupt(FirstTerminationSignal());
        },
        [] { return std::string("gxfwflash: a second termination request: ending at once"); });

    std::unique_ptr<OutsideMessageSource> messages =
        OutsideMessageSource::Start(RuntimeDirectory());
    if (messages)
        QObject::connect(messages.get(), &OutsideMessageSource::messageReceived, &run,
                         [&run](quint32 message, quint64 wParam) {
                             if (message == kDeviceChangeMessage && wParam == kDevNodesChanged)
                                 run.DeviceChanged();
                         });
    std::unique_ptr<DeviceChangeMonitor> deviceChanges = DeviceChangeMonitor::Start();
    if (deviceChanges)
        QObject::connect(deviceChanges.get(), &DeviceChangeMonitor::devicesChanged, &run,
                         &FlashRun::DeviceChanged);

    if (options.Verb == FlashVerb::Write) StartWatchdog(options.TimeoutSeconds + 5);
    run.Start();
    const int code = app.exec();
    return run.Ended() ? run.ExitCode() : code;
}
