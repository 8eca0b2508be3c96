#pragma once
// One run of gxfwflash on the device hub: which devices it writes, when it ends, what it reports
// and records, and its exit code. Runs on the thread of the event loop; the hub's workers reach
// it through the hub as they reach the window.

#include "app/command/FlashOptions.h"
#include "app/command/FlashReport.h"
#include "devices/DeviceList.h"
#include "firmware/FirmwareBlock.h"
#include "workflow/DeviceHub.h"
#include "workflow/ResultRecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>

class FlashRun : public QObject, public TFirmwareProvider {
    Q_OBJECT

public:
    struct Setup {
        FlashOptions Options;
        QString LogsFolder;  // holds Logs/, with its trailing separator
        bool KeepLogFile = false;
        RecordSource Source;
        // Where log lines go (standard error).
        std::function<void(const QString& line)> LogSink;
    };
    FlashRun(Setup setup, FlashReport& report);
    ~FlashRun() override;

    // Starts the first pass 100 ms from now, and the run's timeout.
    void Start();
    // A device-change notification: the system's, or a "537 7" line on the instance socket.
    void DeviceChanged();
    // SIGINT (2) or SIGTERM (15): every running session is stopped, then the run ends.
    void Interrupt(int signal);
    bool Ended() const { return ended_; }
    int ExitCode() const { return exitCode_; }

    // Logs a line as the hub's are logged (device 0 for none).
    void Log(int kind, int32_t device, const QString& text);

    // TFirmwareProvider
    bool LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version) override;
    QString FirmwareSource() const override { return setup_.Options.Image.value_or(QString()); }
    QString FirmwareSha256() const override { return sha256_; }

signals:
    void ended(int exitCode);

private:
    void Added(TDevEntry* device);
    void Finished(TDevEntry* device, const WriteResult& result);
    void PassFinished();
    bool Writes(const TDevEntry& device) const;
    void CheckEnd();
    void End(int exitCode);
    int VerdictCode() const;

    Setup setup_;
    FlashReport& report_;
    std::unique_ptr<DeviceHub> hub_;
    QElapsedTimer clock_;
    QString sha256_;
    bool firstPassDone_ = false;
    bool timedOut_ = false;
    bool ended_ = false;
    int exitCode_ = 0;
    int interruptSignal_ = 0;
    // Devices awaited by a run without --count: found at the first pass or since, each ends when
    // a session of its has ended.
    std::set<TDeviceKey> awaited_;
    std::set<TDeviceKey> done_;
    std::set<QString> serialsDone_;  // the --serial values a session has answered
    std::map<const TDevEntry*, QString> status_;
    int sessionsEnded_ = 0;
    int written_ = 0;
    int failed_ = 0;
    int firstFailure_ = 0;
    bool recordFailing_ = false;
    bool logFailing_ = false;
};
