#pragma once
// The loader's one window and the holder of the state the rest of the loader shares. Members are
// defined in the files of the subsystems they serve; this file has the layout and start-up state.

#include "app/DevicePanel.h"
#include "core/LoaderTexts.h"
#include "core/LogFormat.h"
#include "devices/Structs.h"
#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareImage.h"
#include "sessions/WriteResult.h"
#include "ui_MainForm.h"
#include "workflow/DeviceHub.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

class Anchors;
class TOpenDialog;
class QTimer;

class TMainForm;

// The process-wide main-window pointer (below): set when the window is built and cleared once it
// has stopped its workers, as the window's destruction ends. Only the window holds one.
class MainWindowPointer {
public:
    explicit MainWindowPointer(TMainForm* window);
    ~MainWindowPointer();
    MainWindowPointer(const MainWindowPointer&) = delete;
    MainWindowPointer& operator=(const MainWindowPointer&) = delete;

private:
    TMainForm* const window_;
};

// The window: a view of the device workflow (workflow/DeviceHub.h), which it owns and shows one
// panel per device for, and the firmware source of its sessions. It keeps no device state of its
// own: the list, its lock, the workers and the scan passes are the hub's.
class TMainForm : public QWidget, public Ui::TMainForm, public TFirmwareProvider {
    Q_OBJECT
    // First member: cleared last, after the destructor has stopped the workers.
    MainWindowPointer mainWindowPointer_{this};

public:
    // arguments: the command line without the program path.
    explicit TMainForm(const QStringList& arguments, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Outside messages, dispatched like the two window messages the window handles itself.
    void HandleWindowMessage(quint32 message, quint64 wParam);

    // The device-change notification (537). wParam 7, the set of devices changed, restarts
    // DevTimer, so a burst of notifications leads to one scan 100 ms after the last of them.
    void WMDeviceChange(quint64 wParam);

    // ---- The devices (app/MainFormDevices.cpp); window thread only.
    // The device workflow this window shows; a child of the window, closed by its close sequence.
    DeviceHub* Hub = nullptr;
    // The panel of a listed device, null for any other.
    TFWLoaderDevGroup* PanelOf(const TDevEntry* device) const;
    // Builds the record's panel below the existing ones; its button carries the record. The
    // panel's top is the number of listed devices * 80.
    TFWLoaderDevGroup& CreateDevicePanel(TDevEntry& record);
    // Sets the status line of the device's panel in the colour of kind (1 Error, 2 Success,
    // other values the usual text colour); nothing happens for a device without a panel.
    void ShowDeviceStatus(TDevEntry* device, const QString& text, int kind);
    // RescanTimer's handler. Nothing enables that timer: discovery never runs periodically.
    void RescanTimerTimer();
    // A pass has ended: the device area's height follows its panels.
    void ScanFinished();
    // Click handler of every device panel's update button, with the button's device.
    void UpdateButtonClick(TDevEntry* device);
    // The end of a session, once the hub has shown its verdict: the button enabled again and the
    // session's line added to the day's session record (when the log file is on).
    void WriteFinished(TDevEntry* device, const WriteResult& result);
    // ---- end of the devices

    // Components that the layout file cannot hold. DevTimer, the trigger of a pass, is the hub's.
    QTimer* DevTimer = nullptr;
    QTimer* RescanTimer = nullptr;
    std::unique_ptr<TOpenDialog> OpenDialog1;  // shown by btnFwOpen (app/OpenDialog.h)

    // Shared state, in the order the constructor sets it up.
    TFirmwareVersion LoadedFirmware;
    QString ExeDirectory;
    bool ExternalFirmwareAllowed = false;
    bool FirmwareFromResource = false;
    bool SkipCompatibilityCheck = false;

    // Labels size to their text: wider than designed when the font or the language needs it.
    // Right-aligned labels grow to the left. Called again whenever captions change.
    void FitLabelsToText();

    // ---- Event log (app/MainFormLog.cpp); window thread only. The hub's lines, its workers'
    // among them, come in through AddDeviceLogText.
    void AddLog(int kind, const QString& format, std::initializer_list<LogArg> args = {});
    void AddDeviceLog(int kind, int32_t device, const QString& format,
                      std::initializer_list<LogArg> args = {});
    void AddLogText(int kind, const QString& text);
    void AddDeviceLogText(int kind, int32_t device, const QString& text);
    void AddLogLine(int kind, const QString& line);
    void WriteLogFile(const QString& line);
    // A log file or session record write that failed is said once, in red and on standard error,
    // with the file and the system's reason; again only after a write of that file succeeded.
    void NoteFileWrite(bool& failing, bool written, LoaderTextId text, const QString& path,
                       const QString& reason);
    // The local clock that names the daily file and stamps its lines; tests set a fixed one.
    std::function<QDateTime()> LogClock = [] { return QDateTime::currentDateTime(); };
    // ExeDirectory, or the executable's folder while ExeDirectory is not set yet.
    QString LoaderDirectory() const;
    // Where the settings file and the Logs folder live: beside the executable where the user may
    // write there, the user's own folders otherwise (set by the show sequence). While unset, both
    // follow LoaderDirectory().
    QString SettingsDirectory;
    QString LogsDirectory;
    QString SettingsFolder() const;
    QString LogsFolder() const;
    // ---- end of event log

    // ---- Settings file (app/MainFormSettings.cpp); window thread only. Each raises LoaderError
    // "Unable to write to <path>" when the system refuses a write.
    void PrepareSettings();
    void LoadSettings();
    void SaveSettings();
    // SettingsFolder() + "GXFWLoader.ini".
    QString SettingsFilePath() const;
    // The height of reLog as the splitter above it sets it.
    int LogHeight();
    void SetLogHeight(int height);
    // ---- end of settings file

    // ---- Firmware selection (app/MainFormFirmware.cpp); window thread only.
    // Fills blocks and version from the embedded image or, in external mode, the file named in
    // edFWFile; shows the version and date and logs the load. False after logging a failure.
    bool LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version) override;
    // The image file's path in external mode, empty for the embedded image.
    QString FirmwareSource() const override;
    QString FirmwareSha256() const override { return loadedSha256_; }
    bool LoadFirmwareFile(TFirmwareBlockList& blocks, TFirmwareVersion& version);
    bool LoadFirmwareResource(TFirmwareBlockList& blocks, TFirmwareVersion& version);
    void btnFwLoadClick();  // Read
    void btnFwOpenClick();  // "..."
    // ---- end of firmware selection

    // ---- Show and close sequences (app/MainFormShowClose.cpp)
    // The loader sets this; a window built by a test runs neither sequence unless it asks to.
    bool RunsShowAndCloseSequences = false;
    // The executable's folder with its trailing separator; tests point it at a folder of their own.
    std::function<QString()> ExecutableDirectory;
    void FormShow();
    void FormDestroy();
    // Binds the driver libraries not bound yet; the message box when neither can be bound (the
    // window then closes), a red log line for the one that is missing otherwise.
    void BindDriverLibraries();
    // The close was asked for by the system (SIGINT, SIGTERM), not by a person: nothing it does
    // waits for one. Its errors go to standard error and to the log instead of a message box.
    void CloseUnattended();
    bool ClosingUnattended() const { return closingUnattended_; }
    // Shows what an event handler, a close step or a worker's hand-over raised: in a message box,
    // or, while closing unattended, on standard error and in the log.
    void ReportError(std::exception_ptr error);
    // ---- end of show and close sequences

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetUpDevices();  // app/MainFormDevices.cpp
    // DevPanel's minimum height for the panels it holds (app/MainFormDevices.cpp).
    void UpdateDevPanelHeight();
    // The hub's signals, shown (app/MainFormDevices.cpp).
    void DeviceAdded(TDevEntry* device);
    void DeviceRemoved(TDevEntry* device);
    void ShowProgress(TDevEntry* device, int position);
    void SessionStarted(TDevEntry* device);
    std::map<const TDevEntry*, std::unique_ptr<TFWLoaderDevGroup>> panels_;
    bool showSequenceRan_ = false;
    bool closingUnattended_ = false;
    // The last write of the log file, of the session record, failed (and was said).
    bool logFileFailing_ = false;
    bool sessionRecordFailing_ = false;
    QString loadedSha256_;  // of the container the last load read
    FirmwareLogFunction FirmwareLog();
    void SetUpLayout();
    void SetUpLogView();       // app/MainFormLog.cpp
    void LayOutWhileHidden();  // app/MainFormSettings.cpp
    Anchors* fileGroupAnchors_ = nullptr;
};

// The process-wide main-window pointer: the one window while it exists (MainWindowPointer sets
// and clears it). Workers do not use it; they reach the window through their host. Atomic, since
// the start-up's signal handling reads it while the window may be going.
extern std::atomic<TMainForm*> MainForm;

// Layout values at 96 dots per inch.
inline constexpr int kDesignClientWidth = 664;
inline constexpr int kDesignClientHeight = 456;
inline constexpr int kMinimumWindowWidth = 680;
inline constexpr int kDesignLogHeight = 165;
inline constexpr int kDevPanelMinimumHeight = 90;
inline constexpr const char* kOpenDialogFilter =
    "Encode Raw binary|*.eraw|Raw binary|*.raw|Any files|*.*";

// The log view keeps this many newest lines and drops the oldest; the daily file keeps all. A
// loader on a production line runs for days: the view's memory and the cost of a new line must
// not grow with the run.
inline constexpr int kLogViewMaxLines = 20000;
