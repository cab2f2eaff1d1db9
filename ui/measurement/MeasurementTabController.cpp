/*
 * Builds and runs the measurement tab: a channel table, an input-channel popup, graph options and
 * a graph, plus a measurement sheet, three confirmation sheets, a save dialog and a
 * saving-progress sheet, all made once in the constructor and shown through the main window
 * controller's presentSheet. User actions start work in the Engine (test signal, measurement,
 * filter calculation, saving), and the updateAfter… methods react to each stage by setting which
 * buttons are enabled, checked and labelled for the next step. A confirmation sheet records the
 * choice in a flag and acts on it in its finished handler, which then clears the flag.
 * rOutputChannels, rInputChannels and the two current-channel pointers point into the current
 * devices' channels and are rebuilt whenever a device changes or goes. Two QTimers drive the
 * meter's fall after a test and the recording progress bar.
 */
#include "ui/measurement/MeasurementTabController.h"

#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "control/MacMeasurement.h"
#include "core/ResourceFolder.h"
#include "engine/Engine.h"
#include "ui/MainWindowController.h"
#include "ui/graph/FilterView.h"
#include "ui/language/MultiLanguageSupport.h"
#include "ui/measurement/ChannelTableModel.h"
#include "ui/measurement/LevelMeter.h"
#include "ui/movie/MovieView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int kVolumeSteps = 100; // the volume slider's 0 … 1 in steps of 1 %
// Resolution of the saving progress bar: a progress of 0 … 1 maps to 0 … 1000, a tenth of a
// percent per step.
constexpr int kSavingProgressSteps = 1000;
// Settings key under which the folder of the last filter export is kept between runs.
constexpr const char* kLastFilterFolderSetting = "lastFilterFolder";

// A sheet whose Esc does what the owner says (close through the close
// button, or nothing while the work it shows cannot be stopped).
class Sheet : public QDialog {
public:
    // Without an escape function the sheet keeps the dialog's own behaviour: Esc rejects and
    // closes it.
    Sheet(QWidget* parent, const char* objectName, std::function<void()> escape = {})
        : QDialog(parent), mEscape(std::move(escape)) {
        setObjectName(QString::fromLatin1(objectName));
        setWindowTitle(QStringLiteral("Roomfit"));
    }
    // Every reject(), which is what Esc calls, runs the owner's function instead of closing, so
    // such a sheet closes only by the way its owner allows.
    void reject() override {
        if (mEscape)
            mEscape();
        else
            QDialog::reject();
    }

private:
    std::function<void()> mEscape;
};

// Seconds on the monotonic clock; the meter uses only differences of these, so the epoch does not
// matter and a change of the wall clock cannot make them jump.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QLabel* WrappingLabel(QWidget* parent, const char* objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    return label;
}

QPushButton* Button(QWidget* parent, const char* objectName) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

// A confirmation sheet: its text above, a confirm and a cancel button below.
QDialog* ConfirmationSheet(QWidget* window, const char* objectName, std::vector<QLabel**> texts,
                           QPushButton*& confirm, const char* confirmName, QPushButton*& cancel,
                           const char* cancelName) {
    auto* sheet = new Sheet(window, objectName);
    auto* layout = new QVBoxLayout(sheet);
    // Each label pointer given is filled with a new wrapping label, stacked from the top in the
    // order given; the texts are set later from the language strings.
    for (QLabel** text : texts) {
        *text = new QLabel(sheet);
        (*text)->setWordWrap(true);
        (*text)->setMinimumWidth(380);
        layout->addWidget(*text);
    }
    auto* buttons = new QDialogButtonBox(sheet);
    // The buttons start without text; setGUIValues and the show… methods give them their words.
    confirm = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QString::fromLatin1(confirmName));
    cancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    layout->addWidget(buttons);
    // The box's accept and reject roles end the sheet through accept() and reject(), so both emit
    // finished, where the owner's handler does the work.
    QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    return sheet;
}

} // namespace

MeasurementTabController::MeasurementTabController(Application& application,
                                                   MainWindowController& mainWindowController,
                                                   QWidget* parent)
    : TabController(application, mainWindowController), mClock(SteadySeconds) {
    // The tab's own widget must exist before createTab() lays everything into it; the sheets made
    // after it are parented to the main window instead.
    rTabViewItem = new QWidget(parent);
    rTabViewItem->setObjectName("measurementPane");
    createTab();
    createMeasurementSheet();
    createConfirmationSheets();
    createSavingSheets();

    // Starting state: no calculation runs and nothing is measured yet, so cancel is hidden and
    // clear and save stay disabled until a selection or checkIfSaveIsAllowed enables them.
    rCalculationCancelButton->hide();
    mGraphView->setMLS(&rMLS);
    rClearMeasurementButton->setEnabled(false);
    rSaveFiltersButton->setEnabled(false);
    mChannelColors.createChannelColors();

    // The decay timer's interval is fixed here; it only runs between the end of a test and the bar
    // reaching zero.
    mMeterDecayAfterEndTimer.setInterval(kMeterDecayTickMs);
    QObject::connect(&mMeterDecayAfterEndTimer, &QTimer::timeout, rTabViewItem, [this] { meterDecayTick(); });
    // Each tick adds one second to the recording progress, capped at the bar's maximum, so a late
    // stop leaves the bar full rather than past its end; the interval is set when the recording
    // starts.
    QObject::connect(&mProgressBarTimer, &QTimer::timeout, rTabViewItem, [this] {
        rRecordingProgressIndicator->setValue(
            std::min(rRecordingProgressIndicator->value() + 1, rRecordingProgressIndicator->maximum()));
    });
}

MeasurementTabController::~MeasurementTabController() {
    // Both timers are stopped before the members go, so no pending timeout runs a lambda on a
    // controller being destroyed.
    mMeterDecayAfterEndTimer.stop();
    mProgressBarTimer.stop();
}

void MeasurementTabController::createTab() {
    auto* layout = new QVBoxLayout(rTabViewItem);
    rText01TextField = WrappingLabel(rTabViewItem, "measurementText01");
    layout->addWidget(rText01TextField);

    auto* top = new QHBoxLayout;
    rOutputChannelView = new QTableView(rTabViewItem);
    rOutputChannelView->setObjectName("channelTable");
    // The model refers to rOutputChannels itself, so that vector must be changed in place and then
    // followed by reloadTable(); a check-box click comes back as displayChannelButtonClicked(row).
    mModel = new ChannelTableModel(
        rOutputChannels, [this](int row) { displayChannelButtonClicked(row); }, rOutputChannelView);
    rOutputChannelView->setModel(mModel);
    rOutputChannelView->setSelectionBehavior(QAbstractItemView::SelectRows);
    rOutputChannelView->setSelectionMode(QAbstractItemView::SingleSelection);
    // No edit triggers: the check box still works through flags() and setData(), but no cell can
    // be edited as text.
    rOutputChannelView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rOutputChannelView->setTabKeyNavigation(false);
    rOutputChannelView->verticalHeader()->hide();
    rOutputChannelView->horizontalHeader()->hide();
    rOutputChannelView->horizontalHeader()->setSectionResizeMode(ChannelTableModel::kChannelName,
                                                                 QHeaderView::Stretch);
    rOutputChannelView->horizontalHeader()->setSectionResizeMode(ChannelTableModel::kChannelStatus,
                                                                 QHeaderView::ResizeToContents);
    rOutputChannelView->horizontalHeader()->setSectionResizeMode(ChannelTableModel::kShowGraph,
                                                                 QHeaderView::ResizeToContents);
    rOutputChannelView->setMinimumWidth(320);
    rOutputChannelView->setMaximumHeight(130);
    // mSelectingRow, handed to selectRowFlagged by selectRow(), keeps the controller's own
    // selection moves from re-entering here; an empty selection is ignored, so the current channel
    // stays as it was.
    QObject::connect(rOutputChannelView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     rOutputChannelView, [this] {
                         const QModelIndexList rows = rOutputChannelView->selectionModel()->selectedRows();
                         if (!mSelectingRow && !rows.isEmpty())
                             tableViewSelectionDidChange(rows.front().row());
                     });
    top->addWidget(rOutputChannelView, 1);

    auto* controls = new QGridLayout;
    rInputChannelLabelTextField = WrappingLabel(rTabViewItem, "inputChannelLabel");
    rInputChannelPopUp = new QComboBox(rTabViewItem);
    rInputChannelPopUp->setObjectName("inputChannelPopUp");
    rInputChannelLabelTextField->setBuddy(rInputChannelPopUp);
    // activated fires only for the user's choice; rebuilding the popup in updateInputChannelPopUp
    // sets rCurrentInputChannel itself and must not go through here.
    QObject::connect(rInputChannelPopUp, &QComboBox::activated, rInputChannelPopUp,
                     [this](int index) { inputChannelPopUpClicked(index); });
    rMeasureButton = Button(rTabViewItem, "measureButton");
    rClearMeasurementButton = Button(rTabViewItem, "clearMeasurementButton");
    rSaveFiltersButton = Button(rTabViewItem, "saveFiltersButton");
    rCalculationCancelButton = Button(rTabViewItem, "calculationCancelButton");
    QObject::connect(rMeasureButton, &QPushButton::clicked, rMeasureButton,
                     [this] { measureButtonClicked(); });
    QObject::connect(rClearMeasurementButton, &QPushButton::clicked, rClearMeasurementButton,
                     [this] { clearButtonClicked(); });
    QObject::connect(rSaveFiltersButton, &QPushButton::clicked, rSaveFiltersButton,
                     [this] { saveButtonClicked(); });
    QObject::connect(rCalculationCancelButton, &QPushButton::clicked, rCalculationCancelButton,
                     [this] { cancelCalculationButtonClicked(); });
    controls->addWidget(rInputChannelLabelTextField, 0, 0);
    controls->addWidget(rInputChannelPopUp, 0, 1, 1, 2);
    controls->addWidget(rMeasureButton, 1, 0);
    controls->addWidget(rClearMeasurementButton, 1, 1);
    controls->addWidget(rSaveFiltersButton, 1, 2);
    controls->addWidget(rCalculationCancelButton, 2, 0);
    // The graph options beside the table: the graph below keeps the whole width.
    auto* options = new QGridLayout;
    // The option boxes span the three button columns below the buttons; the stretch in the row
    // under them pushes the controls up.
    controls->addLayout(options, 3, 0, 1, 3);
    controls->setRowStretch(4, 1);
    top->addLayout(controls);
    layout->addLayout(top);

    mGraphView = new FilterView(rTabViewItem);
    mGraphView->setObjectName("measurementGraph");
    layout->addWidget(mGraphView, 0, Qt::AlignHCenter);

    // Each box goes into the options grid two to a row by the count of widgets already there: the
    // first four land at (0,0), (0,1), (1,0), (1,1). The box is checked before it is connected, so
    // the initial state calls no action and must equal the graph's own default.
    const auto toggle = [this, options](const char* name, bool on,
                                        void (MeasurementTabController::*action)(bool)) {
        auto* box = new QCheckBox(rTabViewItem);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(on);
        QObject::connect(box, &QCheckBox::toggled, box,
                         [this, action](bool checked) { (this->*action)(checked); });
        options->addWidget(box, options->count() / 2, options->count() % 2);
        return box;
    };
    // The graph's own defaults: responses and earlier ones shown, filters not, fills on.
    rShowAPFRButton = toggle("showAPFRButton", true, &MeasurementTabController::showAPFRButtonClicked);
    rShowGhostButton = toggle("showGhostButton", true, &MeasurementTabController::showGhostButtonClicked);
    rShowFilterButton = toggle("showFilterButton", false, &MeasurementTabController::showFilterButtonClicked);
    rShowFillsButton = toggle("showFillsButton", true, &MeasurementTabController::showFillsButtonClicked);
    layout->addStretch(1);
}

void MeasurementTabController::createMeasurementSheet() {
    QWidget* window = rMainWindowController.window();
    // This sheet's Esc runs the lambda below rather than closing the sheet directly.
    rMeasurementSheet = new Sheet(window, "measurementSheet", [this] {
        // Esc is the close button, while it may be used.
        if (rCloseMeasurementDialogButton->isEnabled())
            closeMeasurementDialogClicked();
    });
    auto* layout = new QVBoxLayout(rMeasurementSheet);
    rMeasurementDescriptionTextField = WrappingLabel(rMeasurementSheet, "measurementDescription");
    rMeasurementDescriptionTextField->setMinimumWidth(460);
    layout->addWidget(rMeasurementDescriptionTextField);

    // The animation plays while the sheet records; its own cover takes the clicks.
    rMovieView = new MovieView(rMeasurementSheet,
                               QString::fromStdString(ResourceFolder()) + "/Measurement Animation.mov");
    // The animation starts only through playMovie() when a measurement begins, not on showing the
    // sheet.
    rMovieView->setPlaysWhenShown(false);
    rMovieView->setFixedSize(320, 180);
    layout->addWidget(rMovieView, 0, Qt::AlignHCenter);

    auto* form = new QGridLayout;
    auto* volumeLabel = new QLabel(rMeasurementSheet);
    volumeLabel->setObjectName("outputVolumeLabel");
    rOutputChannelVolumeSlider = new QSlider(Qt::Horizontal, rMeasurementSheet);
    rOutputChannelVolumeSlider->setObjectName("outputVolumeSlider");
    // The slider works in whole percent: outputVolumeSliderMoved divides by kVolumeSteps, and
    // showMeasurementSheet multiplies by it.
    rOutputChannelVolumeSlider->setRange(0, kVolumeSteps);
    volumeLabel->setBuddy(rOutputChannelVolumeSlider);
    // valueChanged also fires on a programmatic setValue, which is why showMeasurementSheet blocks
    // the slider's signals while it loads the Engine's volume.
    QObject::connect(rOutputChannelVolumeSlider, &QSlider::valueChanged, rOutputChannelVolumeSlider,
                     [this](int value) { outputVolumeSliderMoved(value); });
    auto* meterLabel = new QLabel(rMeasurementSheet);
    meterLabel->setObjectName("levelMeterLabel");
    rMeter = new LevelMeter(rMeasurementSheet);
    rMeter->setObjectName("levelMeter");
    // setMeterLevel multiplies each level by the same kMeterScale, so an incoming level of 1.0
    // fills the bar exactly.
    rMeter->setMaximum(kMeterScale);
    auto* progressLabel = new QLabel(rMeasurementSheet);
    progressLabel->setObjectName("recordingProgressLabel");
    rRecordingProgressIndicator = new QProgressBar(rMeasurementSheet);
    rRecordingProgressIndicator->setObjectName("recordingProgress");
    // One step per second of recording, shown as "elapsed s / total s".
    rRecordingProgressIndicator->setRange(0, kRecordingSeconds);
    rRecordingProgressIndicator->setValue(0);
    rRecordingProgressIndicator->setFormat(QStringLiteral("%v s / %m s"));
    form->addWidget(volumeLabel, 0, 0);
    form->addWidget(rOutputChannelVolumeSlider, 0, 1);
    form->addWidget(meterLabel, 1, 0);
    form->addWidget(rMeter, 1, 1);
    form->addWidget(progressLabel, 2, 0);
    form->addWidget(rRecordingProgressIndicator, 2, 1);
    form->setColumnStretch(1, 1);
    layout->addLayout(form);

    rInputFullScaleTextField = WrappingLabel(rMeasurementSheet, "inputFullScaleWarning");
    rInputFullScaleTextField->setForegroundRole(QPalette::BrightText);
    // The style sheet sets the warning's colour and weight; the label stays hidden until the input
    // reaches full scale.
    rInputFullScaleTextField->setStyleSheet(QStringLiteral("color: #d0342c; font-weight: bold;"));
    rInputFullScaleTextField->hide();
    layout->addWidget(rInputFullScaleTextField);

    auto* buttons = new QHBoxLayout;
    rStartTestSignalButton = Button(rMeasurementSheet, "startTestSignalButton");
    rStartMeasurementButton = Button(rMeasurementSheet, "startMeasurementButton");
    rCloseMeasurementDialogButton = Button(rMeasurementSheet, "closeMeasurementButton");
    for (QPushButton* toggle :
         {rStartTestSignalButton, rStartMeasurementButton, rCloseMeasurementDialogButton}) {
        // The two start buttons are toggles whose checked state means "running"; close is a plain
        // button.
        toggle->setCheckable(toggle != rCloseMeasurementDialogButton);
        buttons->addWidget(toggle);
    }
    // The stretch goes after the two start buttons, pushing the close button to the far end of the
    // row.
    buttons->insertStretch(2, 1);
    layout->addLayout(buttons);
    // clicked, not toggled: the controller sets the toggles itself without it counting as a click.
    QObject::connect(rStartTestSignalButton, &QPushButton::clicked, rStartTestSignalButton,
                     [this](bool on) { startTestSignalButtonClicked(on); });
    QObject::connect(rStartMeasurementButton, &QPushButton::clicked, rStartMeasurementButton,
                     [this](bool on) { startMeasurementButtonClicked(on); });
    QObject::connect(rCloseMeasurementDialogButton, &QPushButton::clicked, rCloseMeasurementDialogButton,
                     [this] { closeMeasurementDialogClicked(); });
    // finished arrives for every way the sheet ends (close button, recording end, device removal),
    // so measurementSheetDidEnd is the one place for the shared clean-up.
    QObject::connect(rMeasurementSheet, &QDialog::finished, rMeasurementSheet,
                     [this] { measurementSheetDidEnd(); });
}

void MeasurementTabController::createConfirmationSheets() {
    QWidget* window = rMainWindowController.window();
    rReMeasureConfirmationSheet =
        ConfirmationSheet(window, "reMeasureConfirmationSheet", {&rReMeasureConfirmationSheetTextField},
                          rReMeasureConfirmationSheetOkButton, "reMeasureOkButton",
                          rReMeasureConfirmationSheetCancelButton, "reMeasureCancelButton");
    rReMeasureConfirmationSheetOkButton->setDefault(true);
    // The flag set on accept is read and cleared by reMeasureConfirmationSheetDidEnd, run on
    // finished.
    QObject::connect(rReMeasureConfirmationSheet, &QDialog::accepted, rReMeasureConfirmationSheet,
                     [this] { mShouldReMeasure = true; });
    QObject::connect(rReMeasureConfirmationSheet, &QDialog::finished, rReMeasureConfirmationSheet,
                     [this] { reMeasureConfirmationSheetDidEnd(); });

    rClearChannelConfirmationSheet =
        ConfirmationSheet(window, "clearChannelConfirmationSheet", {&rClearChannelConfirmationSheetTextField},
                          rClearChannelConfirmationButton, "clearChannelConfirmButton",
                          rClearChannelCancelButton, "clearChannelCancelButton");
    // Enter keeps the measurements: losing them should take a deliberate choice.
    rClearChannelCancelButton->setDefault(true);
    QObject::connect(rClearChannelConfirmationSheet, &QDialog::accepted, rClearChannelConfirmationSheet,
                     [this] { clearChannelConfirmed(); });
    QObject::connect(rClearChannelConfirmationSheet, &QDialog::finished, rClearChannelConfirmationSheet,
                     [this] { clearChannelConfirmationSheetDidEnd(); });

    rSavingFiltersConfirmationSheet = ConfirmationSheet(
        window, "saveConfirmationSheet",
        {&rSavingFiltersConfirmationTextField01, &rSavingFiltersConfirmationTextField02},
        rConfirmSaveConfirmationSheet, "confirmSaveButton", rCancelSaveConfirmationSheet, "cancelSaveButton");
    rConfirmSaveConfirmationSheet->setDefault(true);
    QObject::connect(rSavingFiltersConfirmationSheet, &QDialog::accepted, rSavingFiltersConfirmationSheet,
                     [this] { mShouldOpenSaveSheet = true; });
    // A rejection clears the flag, so a cancel can never open the save dialog.
    QObject::connect(rSavingFiltersConfirmationSheet, &QDialog::rejected, rSavingFiltersConfirmationSheet,
                     [this] { mShouldOpenSaveSheet = false; });
    QObject::connect(rSavingFiltersConfirmationSheet, &QDialog::finished, rSavingFiltersConfirmationSheet,
                     [this] { saveConfirmationSheetDidEnd(); });
}

void MeasurementTabController::createSavingSheets() {
    QWidget* window = rMainWindowController.window();
    rSaveDialog = new QFileDialog(window);
    rSaveDialog->setObjectName("saveFiltersDialog");
    rSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    rSaveDialog->setFileMode(QFileDialog::AnyFile);
    // The name is a folder's: a file of that name is refused by the export, not overwritten.
    rSaveDialog->setOption(QFileDialog::DontConfirmOverwrite);
    // The result code is passed on so saveDialogDidEnd can tell a save from a cancel.
    QObject::connect(rSaveDialog, &QDialog::finished, rSaveDialog,
                     [this](int result) { saveDialogDidEnd(result); });

    // The export cannot be stopped half-way: Esc does nothing here.
    rSavingFiltersSheet = new Sheet(window, "savingFiltersSheet", [] {});
    auto* layout = new QVBoxLayout(rSavingFiltersSheet);
    rSavingFiltersLabelTextField = WrappingLabel(rSavingFiltersSheet, "savingFiltersLabel");
    rSavingFiltersProgressIndicator = new QProgressBar(rSavingFiltersSheet);
    rSavingFiltersProgressIndicator->setObjectName("savingFiltersProgress");
    rSavingFiltersProgressIndicator->setMinimumWidth(360);
    rSavingFiltersProgressIndicator->setTextVisible(false);
    layout->addWidget(rSavingFiltersLabelTextField);
    layout->addWidget(rSavingFiltersProgressIndicator);
}

// ---- Texts and start-up

void MeasurementTabController::setGUIValues() {
    // The popup is rebuilt first: its entries come from the current input device, and the chosen
    // microphone is kept.
    updateInputChannelPopUp();
    const auto text = [this](const char* key) { return rMLS.getStringForKey(QString::fromLatin1(key)); };
    rText01TextField->setText(text("MEASUREMENT_TEXT01"));
    rInputChannelLabelTextField->setText(text("MEASUREMENT_LABEL_INPUTCHANNEL"));
    // The toggle buttons take their "stop" text while checked, so a language change during a test
    // keeps the label in step with the state.
    rStartTestSignalButton->setText(text(rStartTestSignalButton->isChecked()
                                             ? "MEASUREMENT_BUTTON_STOP_TESTSIGNAL"
                                             : "MEASUREMENT_BUTTON_START_TESTSIGNAL"));
    rSaveFiltersButton->setText(text("MEASUREMENT_BUTTON_SAVEFILTERS"));
    rSavingFiltersLabelTextField->setText(text("MEASUREMENT_TEXT_SAVEFILTERS"));
    rStartMeasurementButton->setText(text(rStartMeasurementButton->isChecked()
                                              ? "MEASUREMENT_BUTTON_STOP_MEASUREMENT"
                                              : "MEASUREMENT_BUTTON_START_MEASUREMENT"));
    rMeasureButton->setText(text("MEASUREMENT_BUTTON_MEASURECHANNEL"));
    rCloseMeasurementDialogButton->setText(text("MEASUREMENT_BUTTON_CLOSE"));
    rCalculationCancelButton->setText(text("MEASUREMENT_BUTTON_CANCEL_CALCULATION"));
    rClearMeasurementButton->setText(text("MEASUREMENT_BUTTON_CLEAR_CONFIRMATION"));

    // Texts of our own layout, in the user's language as well.
    rClearChannelCancelButton->setText(text("CANCEL"));
    rReMeasureConfirmationSheetCancelButton->setText(text("CANCEL"));
    rCancelSaveConfirmationSheet->setText(text("CANCEL"));
    rMeasurementDescriptionTextField->setText(text("MEASUREMENT_SHEET_TEXT"));
    rReMeasureConfirmationSheetOkButton->setText(text("MEASUREMENT_BUTTON_REMEASURE"));
    rSavingFiltersConfirmationTextField01->setText(text("MEASUREMENT_SAVE_CONFIRMATION_TEXT01"));
    rSavingFiltersConfirmationTextField02->setText(text("MEASUREMENT_SAVE_CONFIRMATION_TEXT02"));
    rConfirmSaveConfirmationSheet->setText(text("MEASUREMENT_BUTTON_SAVE_CONFIRMATION"));
    rInputFullScaleTextField->setText(text("MEASUREMENT_INPUT_FULL_SCALE"));
    rShowAPFRButton->setText(text("MEASUREMENT_SHOW_RESPONSES"));
    rShowGhostButton->setText(text("MEASUREMENT_SHOW_GHOSTS"));
    rShowFilterButton->setText(text("MEASUREMENT_SHOW_FILTERS"));
    rShowFillsButton->setText(text("MEASUREMENT_SHOW_FILLS"));
    // These three labels are found by object name, not kept as members: their names in
    // createMeasurementSheet must stay as they are, or findChild gives nullptr and this call
    // fails.
    rMeasurementSheet->findChild<QLabel*>("outputVolumeLabel")->setText(text("MEASUREMENT_LABEL_VOLUME"));
    rMeasurementSheet->findChild<QLabel*>("levelMeterLabel")->setText(text("MEASUREMENT_LABEL_LEVEL"));
    rMeasurementSheet->findChild<QLabel*>("recordingProgressLabel")
        ->setText(text("MEASUREMENT_LABEL_RECORDING"));
    const QString tab = text("TAB_MEASUREMENT");
    // Every sheet of the tab carries the tab's name as its window title.
    for (QDialog* sheet : {rMeasurementSheet, rReMeasureConfirmationSheet, rClearChannelConfirmationSheet,
                           rSavingFiltersConfirmationSheet, rSavingFiltersSheet})
        sheet->setWindowTitle(tab);
    // The save dialog takes the save button's text, so this must follow the line that sets that
    // text.
    rSaveDialog->setWindowTitle(rSaveFiltersButton->text());

    rOutputChannelView->setAccessibleName(tab);
    rMeter->setAccessibleName(text("MEASUREMENT_LABEL_LEVEL"));
    rOutputChannelVolumeSlider->setAccessibleName(text("MEASUREMENT_LABEL_VOLUME"));
    rRecordingProgressIndicator->setAccessibleName(text("MEASUREMENT_LABEL_RECORDING"));
    // The saving progress is named after its label, whose text was set a few lines above.
    rSavingFiltersProgressIndicator->setAccessibleName(rSavingFiltersLabelTextField->text());
    mGraphView->setAccessibleName(tab);
}

void MeasurementTabController::setupAfterLaunch() {
    // Both channel lists are filled from the Engine's current devices; either stays empty when its
    // device is absent, and the table is reloaded to match.
    rOutputChannels.clear();
    if (MacDevice* device = rEngine()->currentOutputDevice())
        for (const auto& channel : device->channels())
            rOutputChannels.push_back(channel.get());
    rInputChannels.clear();
    if (MacDevice* device = rEngine()->currentInputDevice())
        for (const auto& channel : device->channels())
            rInputChannels.push_back(channel.get());
    reloadTable();
}

// ---- Colours

void MeasurementTabController::setChannelColor(MacChannel* channel) {
    // A null channel is ignored; the colour work is left to mChannelColors.
    if (channel)
        mChannelColors.setChannelColor(*channel);
}

void MeasurementTabController::retreiveColorFromChannel(MacChannel* channel) {
    if (channel)
        mChannelColors.retreiveColorFromChannel(*channel);
}

// ---- Channel table and input popup

bool MeasurementTabController::isMeasured(const MacChannel* channel) const {
    return ChannelTableModel::isMeasured(channel);
}

size_t MeasurementTabController::measuredChannelCount() const {
    // The number of output channels with a complete measurement; it caps new measurements and
    // decides whether saving is allowed.
    return size_t(
        std::count_if(rOutputChannels.begin(), rOutputChannels.end(),
                      [](const MacChannel* channel) { return ChannelTableModel::isMeasured(channel); }));
}

QString MeasurementTabController::tableViewEntryForColumn(const QString& identifier, int row) const {
    return mModel->tableViewEntryForColumn(identifier, row);
}

void MeasurementTabController::tableViewSelectionDidChange(int row) {
    // A row out of range leaves no current channel, which also disables the clear button.
    rCurrentOutputChannel = mModel->channelAtRow(row);
    rClearMeasurementButton->setEnabled(isMeasured(rCurrentOutputChannel));
}

void MeasurementTabController::selectRow(int row) {
    // The move is flagged through mSelectingRow, so the view's selection handler does not report
    // it back.
    selectRowFlagged(*rOutputChannelView, row, mSelectingRow);
}

void MeasurementTabController::reloadTable() {
    mModel->reload();
    // A reload loses the selection: it stays on the current channel.
    const auto it = std::find(rOutputChannels.begin(), rOutputChannels.end(), rCurrentOutputChannel);
    selectRow(it == rOutputChannels.end() ? -1 : int(it - rOutputChannels.begin()));
}

// setData() has already checked that the row is measured; here the row becomes current, its
// visibility is flipped and the graph is redrawn to show or hide it.
void MeasurementTabController::displayChannelButtonClicked(int row) {
    MacChannel* channel = mModel->channelAtRow(row);
    if (!channel)
        return;
    selectRow(row);
    // Called directly, because the flagged selection in selectRow() does not reach the view's
    // handler.
    tableViewSelectionDidChange(row);
    channel->setVisible(!channel->visible());
    redrawGraph();
}

void MeasurementTabController::inputChannelPopUpClicked(int index) {
    // An index outside the list, -1 included, leaves the current microphone as it was.
    if (index >= 0 && size_t(index) < rInputChannels.size())
        rCurrentInputChannel = rInputChannels[size_t(index)];
}

// The previous microphone is kept by pointer: if it is the third channel of the device still
// present, index is 2; if it has gone, index is 0, the first channel; with no channels at all the
// current one becomes null and index -1 clears the popup.
void MeasurementTabController::updateInputChannelPopUp() {
    MacChannel* previous = rCurrentInputChannel;
    rInputChannels.clear();
    if (MacDevice* device = rEngine()->currentInputDevice())
        for (const auto& channel : device->channels())
            rInputChannels.push_back(channel.get());
    rInputChannelPopUp->clear();
    for (const MacChannel* channel : rInputChannels)
        rInputChannelPopUp->addItem(QString::fromStdString(channel->name()));
    // The microphone channel chosen stays while its device does (a language change rebuilds the popup too).
    const auto it = std::find(rInputChannels.begin(), rInputChannels.end(), previous);
    const int index = it != rInputChannels.end() ? int(it - rInputChannels.begin()) : 0;
    rCurrentInputChannel = rInputChannels.empty() ? nullptr : rInputChannels[size_t(index)];
    rInputChannelPopUp->setCurrentIndex(rInputChannels.empty() ? -1 : index);
}

// ---- Buttons of the tab

void MeasurementTabController::measureButtonClicked() {
    // The cap is checked before anything else, so at the limit even re-measuring an already
    // measured channel is refused.
    if (measuredChannelCount() >= kMaximumMeasuredChannels) {
        rMainWindowController.showErrorSheet(QString::fromLatin1(kEightChannelsMessage));
        return;
    }
    // Cleared so that an earlier confirmation cannot start this measurement.
    mShouldReMeasure = false;
    if (!rCurrentOutputChannel)
        return;
    // A channel already measured asks for confirmation first; an unmeasured one goes straight to
    // the measurement sheet.
    if (isMeasured(rCurrentOutputChannel))
        showReMeasureConfirmationSheet();
    else
        showMeasurementSheet();
}

void MeasurementTabController::showReMeasureConfirmationSheet() {
    // The texts are set anew on each showing, from the current language.
    rReMeasureConfirmationSheetCancelButton->setText(rMLS.getStringForKey(QStringLiteral("CANCEL")));
    rReMeasureConfirmationSheetTextField->setText(
        rMLS.getStringForKey(QStringLiteral("MEASUREMENT_CONFIRMATION")));
    rMainWindowController.presentSheet(rReMeasureConfirmationSheet);
}

void MeasurementTabController::reMeasureConfirmationSheetDidEnd() {
    // Hidden explicitly, then the flag decides: only an accepted confirmation redraws the graph
    // and opens the measurement sheet; any other end only clears the flag.
    rReMeasureConfirmationSheet->hide();
    if (mShouldReMeasure) {
        redrawGraph();
        showMeasurementSheet();
    }
    mShouldReMeasure = false;
}

void MeasurementTabController::clearButtonClicked() {
    // Nothing happens without a current channel or when it has no complete measurement.
    if (isMeasured(rCurrentOutputChannel))
        showClearChannelConfirmationSheet();
}

void MeasurementTabController::showClearChannelConfirmationSheet() {
    rClearChannelCancelButton->setText(rMLS.getStringForKey(QStringLiteral("CANCEL")));
    rClearChannelConfirmationButton->setText(
        rMLS.getStringForKey(QStringLiteral("MEASUREMENT_BUTTON_CLEAR_CONFIRMATION")));
    rClearChannelConfirmationSheetTextField->setText(
        rMLS.getStringForKey(QStringLiteral("MEASUREMENT_TEXTFIELD_CLEAR_CONFIRMATION_TEXT")));
    rMainWindowController.presentSheet(rClearChannelConfirmationSheet);
}

void MeasurementTabController::clearChannelConfirmed() {
    // Releases the button's pressed look left from the click that opened the sheet.
    rClearMeasurementButton->setDown(false);
    if (MacChannel* channel = rCurrentOutputChannel) {
        // mChannelColors deals with the channel's colour before reset(), then the table, the graph
        // and the save button follow the emptied channel.
        retreiveColorFromChannel(channel);
        channel->reset();
    }
    reloadTable();
    redrawGraph();
    checkIfSaveIsAllowed();
}

void MeasurementTabController::clearChannelConfirmationSheetDidEnd() {
    rClearChannelConfirmationSheet->hide();
    // Re-evaluated after either answer, since a confirmed clear leaves the current channel
    // unmeasured.
    rClearMeasurementButton->setEnabled(isMeasured(rCurrentOutputChannel));
}

void MeasurementTabController::saveButtonClicked() {
    rMainWindowController.presentSheet(rSavingFiltersConfirmationSheet);
}

void MeasurementTabController::saveConfirmationSheetDidEnd() {
    rSavingFiltersConfirmationSheet->hide();
    if (mShouldOpenSaveSheet) {
        rSaveFiltersButton->setDown(false);
        // presentSheet is given a function that prepares the dialog: the start folder falls back
        // to the home folder when the stored one is empty or no longer a directory, and the name
        // field is cleared.
        rMainWindowController.presentSheet(rSaveDialog, [this] {
            // No name preset; the folder where the last filters went, for convenience.
            const QString last = QSettings("Roomfit", "Roomfit").value(kLastFilterFolderSetting).toString();
            rSaveDialog->setDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath());
            rSaveDialog->selectFile(QString());
        });
    }
    // Cleared after every end, so the next confirmation starts from no.
    mShouldOpenSaveSheet = false;
}

void MeasurementTabController::saveDialogDidEnd(int result) {
    rSaveDialog->hide();
    // value(0) gives an empty string when nothing was chosen; a cancel, an empty path or a path
    // without a name part ends here without saving.
    const QString path = rSaveDialog->selectedFiles().value(0);
    if (result != QDialog::Accepted || path.isEmpty() || QFileInfo(path).fileName().isEmpty())
        return;
    // The chosen path's parent folder is remembered before the save starts, for the next dialog.
    QSettings("Roomfit", "Roomfit").setValue(kLastFilterFolderSetting, QFileInfo(path).absolutePath());
    // cleanPath drops doubled separators and "." or ".." parts before the path goes to the Engine.
    rEngine()->saveFiltersAtPath(QDir::cleanPath(path).toStdString());
}

void MeasurementTabController::cancelCalculationButtonClicked() {
    rEngine()->cancelCalculation();
}

void MeasurementTabController::showAPFRButtonClicked(bool on) {
    mGraphView->setShowAPFRs(on);
    // Earlier responses can be switched only while responses are shown.
    rShowGhostButton->setEnabled(on);
}

void MeasurementTabController::showGhostButtonClicked(bool on) {
    mGraphView->setShowGhosts(on);
}

void MeasurementTabController::showFilterButtonClicked(bool on) {
    mGraphView->setShowFilters(on);
}

void MeasurementTabController::showFillsButtonClicked(bool on) {
    mGraphView->setShowFills(on);
}

// ---- The measurement sheet

void MeasurementTabController::showMeasurementSheet() {
    // Signals are blocked so loading the Engine's volume does not write it back through
    // outputVolumeSliderMoved: a volume of 0.5 sets the slider to 50.
    rOutputChannelVolumeSlider->blockSignals(true);
    rOutputChannelVolumeSlider->setValue(int(std::lround(rEngine()->outputVolume() * kVolumeSteps)));
    rOutputChannelVolumeSlider->blockSignals(false);
    rOutputChannelVolumeSlider->setEnabled(true);
    // The animation is rewound and its cover raised, so each showing starts from the first frame.
    stopMovie(true);
    if (QWidget* cover = rMovieView->findChild<QWidget*>("movieCover"))
        cover->raise();
    rIsMeasuring = false;
    rStartTestSignalButton->setChecked(false);
    rStartTestSignalButton->setEnabled(true);
    rStartMeasurementButton->setChecked(false);
    // A measurement can start only once a test signal runs; updateAfterInputTestStarted enables
    // this button.
    rStartMeasurementButton->setEnabled(false);
    rCloseMeasurementDialogButton->setEnabled(true);
    rRecordingProgressIndicator->setValue(0);
    rInputFullScaleTextField->hide();
    // Focus is set now and again when the sheet is presented, since it may wait behind another
    // sheet.
    rMainWindowController.presentSheet(rMeasurementSheet, [this] { rStartTestSignalButton->setFocus(); });
    rStartTestSignalButton->setFocus();
}

void MeasurementTabController::startTestSignalButtonClicked(bool on) {
    const auto title = [this](const char* key) {
        rStartTestSignalButton->setText(rMLS.getStringForKey(QString::fromLatin1(key)));
    };
    if (on) {
        // The click has already checked the button; without both channels the check is undone and
        // nothing starts.
        if (!rCurrentOutputChannel || !rCurrentInputChannel) {
            rStartTestSignalButton->setChecked(false); // nothing to play on or to listen to
            return;
        }
        // Both buttons stay disabled until updateAfterInputTestStarted or
        // updateAfterInputTestStopped re-enables them, so a second click cannot overlap the first.
        rStartTestSignalButton->setEnabled(false);
        rCloseMeasurementDialogButton->setEnabled(false);
        // Any decay still running from an earlier test is stopped, and the clock restarts, so the
        // first dt of the new test counts from now.
        mMeterDecayAfterEndTimer.stop();
        mLastMeterTimeStamp = mClock();
        mLastMeter = 0.0f;
        rInputFullScaleTextField->hide();
        title("MEASUREMENT_BUTTON_STOP_TESTSIGNAL");
        rEngine()->testInputWithOutputChannel(rCurrentOutputChannel, rCurrentInputChannel);
    } else {
        rStartTestSignalButton->setEnabled(false);
        rCloseMeasurementDialogButton->setEnabled(false);
        title("MEASUREMENT_BUTTON_START_TESTSIGNAL");
        rEngine()->stopTestingInput();
    }
}

void MeasurementTabController::startMeasurementButtonClicked(bool on) {
    // Both buttons are disabled at once; updateAfterMeasurementRecordingStarted or
    // updateAfterMeasurementCancelled enables them again.
    rStartMeasurementButton->setEnabled(false);
    rCloseMeasurementDialogButton->setEnabled(false);
    if (on) {
        if (!rCurrentOutputChannel)
            return;
        mLastMeterTimeStamp = mClock();
        mLastMeter = 0.0f;
        // The measurement is added before the Engine starts; dropNewestMeasurement removes it
        // again if the recording is cancelled or the calculation fails.
        rCurrentOutputChannel->addMeasurement();
        setChannelColor(rCurrentOutputChannel);
        rEngine()->startMeasurementForOutputChannel(rCurrentOutputChannel, rCurrentInputChannel);
        rStartMeasurementButton->setText(
            rMLS.getStringForKey(QStringLiteral("MEASUREMENT_BUTTON_STOP_MEASUREMENT")));
        playMovie();
        rIsMeasuring = true;
    } else {
        // rIsMeasuring is cleared before the cancel, so a later
        // updateAfterMeasurementRecordingEnded returns at once.
        rIsMeasuring = false;
        rEngine()->cancelMeasurement();
        rEngine()->stopTestingInput();
        rStartMeasurementButton->setText(
            rMLS.getStringForKey(QStringLiteral("MEASUREMENT_BUTTON_START_MEASUREMENT")));
    }
}

void MeasurementTabController::closeMeasurementDialogClicked() {
    // Only a running measurement is cancelled, but the test signal is stopped in every case.
    if (rIsMeasuring)
        rEngine()->cancelMeasurement();
    rIsMeasuring = false;
    rEngine()->stopTestingInput();
    rStartMeasurementButton->setChecked(false);
    rStartMeasurementButton->setEnabled(false);
    rStartTestSignalButton->setChecked(false);
    rStartTestSignalButton->setEnabled(true);
    rCloseMeasurementDialogButton->setEnabled(true);
    checkIfSaveIsAllowed();
    // done() emits finished, so measurementSheetDidEnd runs the shared clean-up after this.
    rMeasurementSheet->done(QDialog::Accepted);
}

void MeasurementTabController::measurementSheetDidEnd() {
    // The clean-up runs for every way the sheet closes, including the rejection in
    // reportDeviceRemoval; an error about a removed device waits until here, so it never opens
    // over the sheet.
    rMeasurementSheet->hide();
    stopMovie(true);
    rIsMeasuring = false;
    rStartTestSignalButton->setChecked(false);
    rStartTestSignalButton->setEnabled(true);
    rStartTestSignalButton->setText(
        rMLS.getStringForKey(QStringLiteral("MEASUREMENT_BUTTON_START_TESTSIGNAL")));
    rStartMeasurementButton->setChecked(false);
    rStartMeasurementButton->setEnabled(false);
    rMeasureButton->setFocus();
    if (mCurrentDeviceRemovedWhileMeasurementWindowWasOpen) {
        mCurrentDeviceRemovedWhileMeasurementWindowWasOpen = false;
        rMainWindowController.showErrorSheet(QString::fromLatin1(kDeviceRemovedMessage));
    }
}

void MeasurementTabController::outputVolumeSliderMoved(int value) {
    // A slider at 50 sets the volume to 0.5.
    rEngine()->setOutputVolume(float(value) / float(kVolumeSteps));
}

void MeasurementTabController::playMovie() {
    rMovieView->play();
}

void MeasurementTabController::stopMovie(bool rewind) {
    // Stopping keeps the animation's position unless rewind is asked for.
    rMovieView->stop();
    if (rewind)
        rMovieView->rewind();
}

// ---- Input test and meter

void MeasurementTabController::updateAfterInputTestStarted() {
    rCloseMeasurementDialogButton->setEnabled(true);
    rStartTestSignalButton->setEnabled(true);
    rStartMeasurementButton->setEnabled(true);
    // Focus moves to the next step, starting the measurement.
    rStartMeasurementButton->setFocus();
}

void MeasurementTabController::updateAfterInputTestStopped() {
    rStartMeasurementButton->setEnabled(false);
    rCloseMeasurementDialogButton->setEnabled(true);
    rStartTestSignalButton->setEnabled(true);
    rStartTestSignalButton->setChecked(false);
    rStartTestSignalButton->setText(
        rMLS.getStringForKey(QStringLiteral("MEASUREMENT_BUTTON_START_TESTSIGNAL")));
    rStartTestSignalButton->setFocus();
    // The decay timer lets the bar fall to zero after the signal stops, since no more levels
    // arrive.
    mMeterDecayAfterEndTimer.start();
}

void MeasurementTabController::updateAfterInputReachedFullScale() {
    rInputFullScaleTextField->show();
}

void MeasurementTabController::updateMeter(float value) {
    const double now = mClock();
    // dt is never negative, so a timestamp out of order cannot raise the level.
    const double dt = std::max(0.0, now - mLastMeterTimeStamp);
    mLastMeterTimeStamp = now;
    // A rising level shows at once; a falling one at 2.0 units per second at
    // most, and never below the level that came in.
    if (value < mLastMeter)
        value = std::max(value, std::max(0.0f, mLastMeter - float(mMeterDecayPerSecond * dt)));
    setMeterLevel(value);
}

void MeasurementTabController::setMeterLevel(float value) {
    // mLastMeter keeps the unscaled level that the decay works on; only the bar gets the scaled
    // value.
    mLastMeter = value;
    rMeter->setValue(kMeterScale * double(value));
}

void MeasurementTabController::meterDecayTick() {
    // Each tick feeds silence to updateMeter, so the bar falls at the decay rate; once it is at
    // zero the timer stops itself.
    if (mLastMeter > 0.0f)
        updateMeter(0.0f);
    else
        mMeterDecayAfterEndTimer.stop();
}

// ---- Measurement and calculation

void MeasurementTabController::updateAfterMeasurementRecordingStarted() {
    rStartMeasurementButton->setEnabled(true);
    rStartTestSignalButton->setEnabled(false);
    rCloseMeasurementDialogButton->setEnabled(true);
    // Progress starts from zero for every recording.
    rRecordingProgressIndicator->setValue(0);
    // Seconds of the recording: the timer's length follows the device's clock.
    const double secondsPerSecond = rEngine()->recordingTimerSeconds() / Engine::kRecordingSeconds;
    // max(1, …) keeps the interval at one millisecond or more, even for a zero ratio.
    mProgressBarTimer.start(std::max(1, int(std::lround(1000.0 * secondsPerSecond))));
    rStartMeasurementButton->setFocus();
}

void MeasurementTabController::updateAfterMeasurementRecordingEnded() {
    // The Engine's 30 s timer also reports after a recording that ended early
    // (its device went): by then the sheet and the tab have moved on.
    if (!rIsMeasuring)
        return;
    mProgressBarTimer.stop();
    rRecordingProgressIndicator->setValue(0);
    stopMovie(false);
    rStartTestSignalButton->setEnabled(true);
    rStartTestSignalButton->setChecked(false);
    rStartTestSignalButton->setText(
        rMLS.getStringForKey(QStringLiteral("MEASUREMENT_BUTTON_START_TESTSIGNAL")));
    rStartMeasurementButton->setEnabled(false);
    rStartMeasurementButton->setChecked(false);
    rStartMeasurementButton->setText(
        rMLS.getStringForKey(QStringLiteral("MEASUREMENT_BUTTON_START_MEASUREMENT")));
    // A calculation already under way keeps the tab's controls disabled as the sheet closes.
    if (mCalculating)
        disableGUIForCalculation();
    rIsMeasuring = false;
    // done() runs measurementSheetDidEnd through finished, which rewinds the animation and resets
    // the toggles.
    rMeasurementSheet->done(QDialog::Accepted);
}

void MeasurementTabController::updateAfterMeasurementCancelled(MacChannel* channel) {
    // Also when the Engine ends it (an interrupted recording): nothing records any more.
    rIsMeasuring = false;
    stopMovie(true);
    rStartMeasurementButton->setEnabled(true);
    rStartTestSignalButton->setEnabled(true);
    rCloseMeasurementDialogButton->setEnabled(true);
    rStartMeasurementButton->setChecked(false);
    rStartMeasurementButton->setText(
        rMLS.getStringForKey(QStringLiteral("MEASUREMENT_BUTTON_START_MEASUREMENT")));
    rStartMeasurementButton->setFocus();
    mProgressBarTimer.stop();
    rRecordingProgressIndicator->setValue(0);
    // The measurement added when the recording started is removed, and the graph redrawn without
    // it.
    dropNewestMeasurement(channel);
    redrawGraph();
}

void MeasurementTabController::dropNewestMeasurement(MacChannel* channel) {
    if (!channel)
        return;
    channel->removeLastMeasurement();
    // Once the channel has no measurements left, mChannelColors deals with its colour.
    if (channel->measurements().empty())
        retreiveColorFromChannel(channel);
}

void MeasurementTabController::updateAfterFilterCalculationStarted(MacChannel*) {
    mCalculating = true;
    // The cancel button shows for the calculation only; enableGUIAfterCalculation hides it again.
    rCalculationCancelButton->show();
    mGraphView->startCalculationAnimation();
    // Also when the recording ended early, before the 30 s report.
    disableGUIForCalculation();
}

void MeasurementTabController::updateAfterFilterCalculationEnded(MacChannel* channel) {
    mCalculating = false;
    if (channel) {
        // A cancelled newest measurement is dropped; any other result makes the channel visible,
        // so its new response shows in the graph.
        const MacMeasurement* newest = channel->lastMeasurement();
        if (newest && newest->isCancelled())
            dropNewestMeasurement(channel);
        else
            channel->setVisible(true);
    }
    enableGUIAfterCalculation();
}

void MeasurementTabController::updateAfterFilterCalcualtionFailed(MacChannel* channel) {
    mCalculating = false;
    dropNewestMeasurement(channel);
    enableGUIAfterCalculation();
    rMainWindowController.showErrorSheet(
        rMLS.getStringForKey(QStringLiteral("MEASUREMENT_TOO_NOISY_DIALOG")));
}

void MeasurementTabController::updateAfterFilterCalcualtionCancelledThroughDeviceRemoval() {
    mCalculating = false;
    enableGUIAfterCalculation();
}

void MeasurementTabController::disableGUIForCalculation() {
    // The same five tab controls as in enableGUIAfterCalculation; the sheets are left as they are.
    for (QWidget* control :
         std::initializer_list<QWidget*>{rInputChannelPopUp, rOutputChannelView, rMeasureButton,
                                         rSaveFiltersButton, rClearMeasurementButton})
        control->setEnabled(false);
}

void MeasurementTabController::enableGUIAfterCalculation() {
    for (QWidget* control :
         std::initializer_list<QWidget*>{rInputChannelPopUp, rOutputChannelView, rMeasureButton,
                                         rSaveFiltersButton, rClearMeasurementButton})
        control->setEnabled(true);
    // The table is reloaded before the clear button is set, since it depends on the current
    // channel's new state; the meter is set to zero for the next measurement.
    reloadTable();
    mGraphView->stopCalculationAnimation();
    rCalculationCancelButton->hide();
    rCalculationCancelButton->setDown(false);
    setMeterLevel(0.0f);
    checkIfSaveIsAllowed();
    redrawGraph();
    rClearMeasurementButton->setEnabled(isMeasured(rCurrentOutputChannel));
    rMeasureButton->setFocus();
}

void MeasurementTabController::checkIfSaveIsAllowed() {
    // Saving needs at least one measured output channel.
    rSaveFiltersButton->setEnabled(measuredChannelCount() > 0);
}

void MeasurementTabController::redrawGraph() {
    mGraphView->updateWithChannels(rOutputChannels);
}

// ---- Saving

void MeasurementTabController::updateAfterFilterSavingStarted() {
    // Range and value are reset on each save, so a second save starts from an empty bar.
    rSavingFiltersProgressIndicator->setRange(0, kSavingProgressSteps);
    rSavingFiltersProgressIndicator->setValue(0);
    rMainWindowController.presentSheet(rSavingFiltersSheet);
}

void MeasurementTabController::progressSavingFiltersIndicator(float progress) {
    // Progress is clamped to 0 … 1 and scaled: 0.4567 gives 457, 1.2 gives 1000.
    rSavingFiltersProgressIndicator->setValue(
        int(std::lround(std::clamp(progress, 0.0f, 1.0f) * float(kSavingProgressSteps))));
}

void MeasurementTabController::updateAfterFilterSavingEnded() {
    // Also when it still waits behind another sheet: the saving is over.
    rMainWindowController.withdrawSheet(rSavingFiltersSheet);
    // Hidden as well, since the sheet may already be showing.
    rSavingFiltersSheet->hide();
}

// ---- Devices

void MeasurementTabController::updateAfterOutputDeviceChanged() {
    rOutputChannels.clear();
    // The current channel is reset before the rebuild, so it never points into the previous
    // device; it becomes the first new channel, or null.
    rCurrentOutputChannel = nullptr;
    if (MacDevice* device = rEngine()->currentOutputDevice())
        for (const auto& channel : device->channels())
            rOutputChannels.push_back(channel.get());
    if (!rOutputChannels.empty())
        rCurrentOutputChannel = rOutputChannels.front();
    reloadTable();
    // Called directly, because the selection made by reloadTable is flagged and does not reach the
    // handler.
    tableViewSelectionDidChange(rCurrentOutputChannel ? 0 : -1);
    checkIfSaveIsAllowed();
    redrawGraph();
}

void MeasurementTabController::updateAfterInputDeviceChanged() {
    updateInputChannelPopUp();
}

void MeasurementTabController::updateAfterCurrentOutputDeviceRemoved() {
    // The colours are made anew before the channels are rebuilt from the new output device.
    mChannelColors.createChannelColors();
    updateAfterOutputDeviceChanged();
    reportDeviceRemoval();
}

void MeasurementTabController::updateAfterCurrentInputDeviceRemoved() {
    updateInputChannelPopUp();
    reportDeviceRemoval();
}

void MeasurementTabController::reportDeviceRemoval() {
    if (rMeasurementSheet->isVisible()) {
        // Said once the sheet has closed: only one sheet shows at a time.
        mCurrentDeviceRemovedWhileMeasurementWindowWasOpen = true;
        // Rejecting runs measurementSheetDidEnd through finished, which then shows the error once
        // the flag is set.
        rMeasurementSheet->done(QDialog::Rejected);
        return;
    }
    // A sheet still waiting would open on channels that have gone.
    rMainWindowController.withdrawSheet(rMeasurementSheet);
    // With no measurement sheet open or waiting, the error shows at once.
    rMainWindowController.showErrorSheet(QString::fromLatin1(kDeviceRemovedMessage));
}
