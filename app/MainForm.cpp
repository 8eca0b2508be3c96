#include "app/MainForm.h"

#include "app/CommandLine.h"
#include "app/OpenDialog.h"
#include "app/Anchors.h"
#include "platform/OutsideMessages.h"
#include "platform/Platform.h"

#include <QTimer>

std::atomic<TMainForm*> MainForm = nullptr;

MainWindowPointer::MainWindowPointer(TMainForm* window) : window_(window)
{
    MainForm = window;
}

MainWindowPointer::~MainWindowPointer()
{
    // Only this window's own entry: a test may have built another window meanwhile.
    TMainForm* expected = window_;
    MainForm.compare_exchange_strong(expected, nullptr);
}

namespace {
QFont PixelFont(const QFont& base, int pixels, bool bold = false)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// "Caption|*.ext|..." as the dialog's name filters.
QStringList DialogNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    return filters;
}
}  // namespace

TMainForm::TMainForm(const QStringList& arguments, QWidget* parent) : QWidget(parent)
{
    SetUpLayout();
    SetUpLogView();

    // LoadedFirmware, ExeDirectory, DeviceList, the flags and DeviceListLock start as declared.
    RescanTimer = new QTimer(this);
    RescanTimer->setObjectName(QStringLiteral("RescanTimer"));
    RescanTimer->setInterval(3000);

    // The device workflow: its hand-overs come to this thread; what one of them raises is
    // reported like any other error of the window.
    Hub = new DeviceHub(
        *this, [this](std::exception_ptr error) { ReportError(error); }, this);
    SetUpDevices();

    connect(btnFwLoad, &QPushButton::clicked, this, &TMainForm::btnFwLoadClick);
    connect(btnFwOpen, &QPushButton::clicked, this, &TMainForm::btnFwOpenClick);

    const CommandLineOptions options = ParseCommandLine(arguments, CommandLinePathRule());
    ExternalFirmwareAllowed = options.ExternalFirmwareAllowed;
    SkipCompatibilityCheck = options.SkipCompatibilityCheck;
    Hub->SkipCompatibilityCheck = SkipCompatibilityCheck;
    if (!options.FirmwareFile.isEmpty()) edFWFile->setEditText(options.FirmwareFile);
}

TMainForm::~TMainForm()
{
    // Destroyed at the end of the run, while every control still exists. A window that ran no
    // show sequence still closes the hub: no pass or session may outlive the records it works
    // on, nor a panel the window.
    if (showSequenceRan_)
        FormDestroy();
    else
        Hub->Close();
    Hub->disconnect(this);
}

void TMainForm::SetUpLayout()
{
    setupUi(this);

    QFont windowFont(QStringLiteral("Tahoma"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    for (QLabel* label : {lblFileName, lblFileDate, lblFileVersion})
        label->setFont(PixelFont(windowFont, 16));
    for (QLabel* label : {lblFirmwDate, lblFileVer})
        label->setFont(PixelFont(windowFont, 13, true));
    for (QCheckBox* box : {cbAutoWrite, cbStartApp, cbWritelogToFile})
        box->setFont(PixelFont(windowFont, 13));
    reLog->setFont(PixelFont(windowFont, 11));

    edFWFile->setCompleter(nullptr);
    edFWFile->setInsertPolicy(QComboBox::NoInsert);

    // The group's controls were placed for the design width; keep their anchoring on resize.
    fileGroupAnchors_ = new Anchors(gbFile, kDesignClientWidth - 6);
    for (QWidget* w : {static_cast<QWidget*>(lblFileName), static_cast<QWidget*>(lblFileDate),
                       static_cast<QWidget*>(lblFirmwDate), static_cast<QWidget*>(cbAutoWrite),
                       static_cast<QWidget*>(cbStartApp)})
        fileGroupAnchors_->Add(w, Anchors::Left);
    fileGroupAnchors_->Add(edFWFile, Anchors::Left | Anchors::Right);
    for (QWidget* w : {static_cast<QWidget*>(btnFwOpen), static_cast<QWidget*>(btnFwLoad),
                       static_cast<QWidget*>(lblFileVersion), static_cast<QWidget*>(lblFileVer),
                       static_cast<QWidget*>(cbWritelogToFile)})
        fileGroupAnchors_->Add(w, Anchors::Right);

    FitLabelsToText();

    // The log keeps its height when the window grows; the device area takes the rest.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    const int panelHeight = kDesignClientHeight - 116;
    Splitter1->setSizes(
        {panelHeight - kDesignLogHeight - Splitter1->handleWidth(), kDesignLogHeight});
    DevPanel->setMinimumHeight(kDevPanelMinimumHeight);

    OpenDialog1 = std::make_unique<TOpenDialog>(
        this, DialogNameFilters(QString::fromLatin1(kOpenDialogFilter)));

    resize(kDesignClientWidth, kDesignClientHeight);
    setMinimumWidth(kMinimumWindowWidth);
    move(0, 0);
}

void TMainForm::HandleWindowMessage(quint32 message, quint64 wParam)
{
    if (message == kRestoreMessage) {
        if (windowState() & Qt::WindowMinimized) {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
        }
    } else if (message == kDeviceChangeMessage) {
        WMDeviceChange(wParam);
    }
}
