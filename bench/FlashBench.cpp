// gxfwflash as a production line runs it: 1, 16 and 32 simulated devices written at once through
// the command (the embedded image, every device answering at once), each session's time as its
// result line gives it; then the time from a device's plug-in to its first erase request while
// a station runs. The command runs as a process, a copy in a folder of its own, the simulated
// libraries on its library path.
//
//   build/default/bench/flash_bench [plug-ins]

#include "bench/Metrics.h"
#include "sim/SimFolder.h"
#include "sim/SimNotify.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <signal.h>

namespace {
struct Place {
    QTemporaryDir exe, runtime, state;
    QString copy;
    Place()
    {
        copy = exe.filePath(QStringLiteral("gxfwflash"));
        QFile::copy(QStringLiteral(GX_FLASH_PATH), copy);
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
        QFile ini(exe.filePath(QStringLiteral("GXFWLoader.ini")));
        if (ini.open(QIODevice::WriteOnly)) ini.write("[COMMON]\nLanguage=English\n");
    }
    void Start(QProcess& process, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("GXSIM_DIR"), state.path());
        // The FTDI stand-in without FT_SetLatencyTimer: the chip answers at once.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"),
                   QStringLiteral(GX_SIM_NOLATENCY_LIB_DIR ":" GX_SIM_LIB_DIR));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(exe.path());
        process.start(copy, arguments);
        process.waitForStarted(10000);
    }
};

gxsim::DeviceSetup Device(int serial)
{
    gxsim::DeviceSetup device;
    device.Serial = std::to_string(serial);
    device.Kind = serial % 2 ? gxsim::Driver::Vendor : gxsim::Driver::Ftdi;
    device.ProcessorId = 0x26013F37;  // the embedded image's map: 304 parts
    return device;
}

struct WriteRun {
    double longestSessionMs = 0;
    double wallMs = 0;
    int results = 0;
    int failures = 0;
};

WriteRun WriteAtOnce(int devices)
{
    Place place;
    gxsim::SimFolder sim(place.state.path().toStdString());
    for (int i = 0; i < devices; ++i) sim.Add(Device(7000 + i));
    QProcess command;
    QElapsedTimer clock;
    clock.start();
    place.Start(command, {QStringLiteral("write"), QStringLiteral("--json"),
                          QStringLiteral("--timeout"), QStringLiteral("600")});
    command.waitForFinished(660000);
    WriteRun run;
    run.wallMs = clock.nsecsElapsed() / 1e6;
    for (const QByteArray& line : command.readAllStandardOutput().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value("event").toString() != QLatin1String("result")) continue;
        ++run.results;
        if (event.value("result").toInt(-1) != 0) ++run.failures;
        run.longestSessionMs =
            std::max(run.longestSessionMs, event.value("duration_ms").toDouble());
    }
    if (command.exitCode() != 0 || run.results != devices) run.failures += 1;
    return run;
}

// Milliseconds from a device's plug-in to its first erase request, for each plug-in.
std::vector<double> PlugInToErase(int plugIns)
{
    Place place;
    gxsim::SimFolder sim(place.state.path().toStdString());
    qputenv("XDG_RUNTIME_DIR", place.runtime.path().toLocal8Bit());
    QProcess station;
    place.Start(station, {QStringLiteral("station")});
    QThread::msleep(1500);  // its first pass has found nothing
    std::vector<double> times;
    for (int i = 0; i < plugIns; ++i) {
        const gxsim::DeviceSetup device = Device(7500 + 2 * i);  // FTDI, as most lines use
        const QString journal = QString::fromStdString(sim.JournalPath(device.Serial));
        QElapsedTimer clock;
        clock.start();
        sim.Add(device);
        gxsim::NotifyDeviceChange();
        double ms = -1;
        while (clock.elapsed() < 20000) {
            QFile f(journal);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("cmd=6")) {
                ms = clock.nsecsElapsed() / 1e6;
                break;
            }
            QThread::usleep(250);
        }
        std::printf("plug-in %d: %.1f ms to the first erase request\n", i + 1, ms);
        if (ms >= 0) times.push_back(ms);
        QThread::msleep(6000);  // its session ends before the next plug-in
    }
    ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
    station.waitForFinished(20000);
    return times;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int plugIns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int failures = 0;
    double one = 0;
    for (int devices : {1, 16, 32}) {
        const WriteRun run = WriteAtOnce(devices);
        failures += run.failures;
        if (devices == 1) one = run.longestSessionMs;
        std::printf("%d at once: longest session %.0f ms (%.3f x one), whole run %.0f ms%s\n",
                    devices, run.longestSessionMs, one > 0 ? run.longestSessionMs / one : 0.0,
                    run.wallMs, run.failures ? " (FAILED)" : "");
        Metric(("command_session_" + std::to_string(devices)).c_str(), run.longestSessionMs, "ms");
        Metric(("command_run_" + std::to_string(devices)).c_str(), run.wallMs, "ms");
    }
    std::vector<double> times = PlugInToErase(plugIns);
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        Metric("plug_in_to_erase_median", times[times.size() / 2], "ms");
        Metric("plug_in_to_erase_longest", times.back(), "ms");
    }
    return failures || times.empty() ? 1 : 0;
}
