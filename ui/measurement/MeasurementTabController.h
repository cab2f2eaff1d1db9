/*
 * Declares the measurement tab's controller. It exposes its widgets as public pointers, and it
 * owns the channel table model, the colour pool, the graph view and two timers. Its public methods
 * are of two kinds: user actions, which are the button, table and slider handlers, and the
 * updateAfter... handlers for the Engine's reports. The meter keeps its last level, a time stamp,
 * a decay rate and a timer, and it reads time through a Clock that can be replaced. A few flags
 * hold state between one sheet or report and the next.
 */
#pragma once

#include "ui/TabController.h"
#include "ui/graph/ChannelColorPool.h"

#include <QTimer>

#include <functional>
#include <vector>

// Forward declarations are enough because the header only holds pointers to these types, so
// including it does not pull in the widget headers.
class ChannelTableModel;
class FilterView;
class LevelMeter;
class MacChannel;
class MovieView;
class QCheckBox;
class QComboBox;
class QDialog;
class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTableView;

// The measurement tab: the channel table, the measurement sheet with its
// test signal, level meter and recording progress, re-measuring, clearing,
// saving the filters, and the response graph. It learns of every step from
// the Engine's reports, which the main window forwards to it.
class MeasurementTabController : public TabController {
public:
    // Seconds on a steady clock; tests drive the meter with their own.
    using Clock = std::function<double()>;

    // This is only the starting value: mMeterDecayPerSecond is initialised from it, and each
    // instance holds its own copy of the rate.
    static constexpr float kMeterDecayPerSecond = 2.0f;
    static constexpr double kMeterScale = 30.0; // the indicator shows 0 to 30
    // At 40 ms apart, ticks come 25 times a second.
    static constexpr int kMeterDecayTickMs = 40;
    static constexpr int kRecordingSeconds = 30;
    // kEightChannelsMessage below states the same limit in words, so a change to this number needs
    // the message changed too.
    static constexpr size_t kMaximumMeasuredChannels = 8;
    static constexpr const char* kEightChannelsMessage = "Only up to eight channels can be measured.";
    static constexpr const char* kDeviceRemovedMessage =
        "The currently used audio input/output has been removed.";

    MeasurementTabController(Application& application, MainWindowController& mainWindowController,
                             QWidget* parent);
    ~MeasurementTabController() override;

    void setGUIValues() override;
    void setupAfterLaunch();

    // The colour pool (the output pane gives colours back through it too).
    ChannelColorPool& channelColorPool() { return mChannelColors; }
    void setChannelColor(MacChannel* channel);
    void retreiveColorFromChannel(MacChannel* channel);

    // Channel table and input popup.
    void tableViewSelectionDidChange(int row);
    void displayChannelButtonClicked(int row);
    void inputChannelPopUpClicked(int index);
    void updateInputChannelPopUp();
    QString tableViewEntryForColumn(const QString& identifier, int row) const;

    // Buttons of the tab.
    void measureButtonClicked();
    void clearButtonClicked();
    void saveButtonClicked();
    void cancelCalculationButtonClicked();
    void showAPFRButtonClicked(bool on);
    void showGhostButtonClicked(bool on);
    void showFilterButtonClicked(bool on);
    void showFillsButtonClicked(bool on);

    // The measurement sheet.
    void showMeasurementSheet();
    void startTestSignalButtonClicked(bool on);
    void startMeasurementButtonClicked(bool on);
    void closeMeasurementDialogClicked();
    void outputVolumeSliderMoved(int value);

    // The Engine's reports.
    void updateAfterInputTestStarted();
    void updateAfterInputTestStopped();
    void updateAfterInputReachedFullScale();
    void updateMeter(float value);
    void updateAfterMeasurementRecordingStarted();
    void updateAfterMeasurementRecordingEnded();
    void updateAfterMeasurementCancelled(MacChannel* channel);
    void updateAfterFilterCalculationStarted(MacChannel* channel);
    void updateAfterFilterCalculationEnded(MacChannel* channel);
    void updateAfterFilterCalcualtionFailed(MacChannel* channel);
    void updateAfterFilterCalcualtionCancelledThroughDeviceRemoval();
    void updateAfterFilterSavingStarted();
    void progressSavingFiltersIndicator(float progress);
    void updateAfterFilterSavingEnded();
    void updateAfterOutputDeviceChanged();
    void updateAfterInputDeviceChanged();
    void updateAfterCurrentOutputDeviceRemoved();
    void updateAfterCurrentInputDeviceRemoved();

    // One tick of the meter's fall after a test.
    void meterDecayTick();
    // The parameter is taken by value and moved in, so passing a temporary std::function costs no
    // second copy.
    void setClock(Clock clock) { mClock = std::move(clock); }
    float lastMeter() const { return mLastMeter; }
    // This reports whether the decay timer is running, not whether the level is above zero, so it
    // turns false as soon as the timer stops, whatever the meter shows.
    bool isMeterDecaying() const { return mMeterDecayAfterEndTimer.isActive(); }
    MacChannel* currentOutputChannel() const { return rCurrentOutputChannel; }
    MacChannel* currentInputChannel() const { return rCurrentInputChannel; }
    FilterView* graph() const { return mGraphView; }
    MovieView* movieView() const { return rMovieView; }

    // Every widget pointer from here on starts null and is public, so code outside the class can
    // reach the widgets directly, and none of them is held by a smart pointer here.
    QTableView* rOutputChannelView = nullptr;
    QComboBox* rInputChannelPopUp = nullptr;
    QPushButton* rMeasureButton = nullptr;
    QPushButton* rClearMeasurementButton = nullptr;
    QPushButton* rSaveFiltersButton = nullptr;
    QLabel* rText01TextField = nullptr;
    QLabel* rInputChannelLabelTextField = nullptr;
    QDialog* rMeasurementSheet = nullptr;
    QProgressBar* rRecordingProgressIndicator = nullptr;
    LevelMeter* rMeter = nullptr;
    QPushButton* rStartMeasurementButton = nullptr;
    QPushButton* rStartTestSignalButton = nullptr;
    QPushButton* rCloseMeasurementDialogButton = nullptr;
    QLabel* rMeasurementDescriptionTextField = nullptr;
    QSlider* rOutputChannelVolumeSlider = nullptr;
    QLabel* rInputFullScaleTextField = nullptr; // the clipping warning of an input test
    QDialog* rClearChannelConfirmationSheet = nullptr;
    QPushButton* rClearChannelCancelButton = nullptr;
    QPushButton* rClearChannelConfirmationButton = nullptr;
    QLabel* rClearChannelConfirmationSheetTextField = nullptr;
    QPushButton* rCalculationCancelButton = nullptr;
    QDialog* rReMeasureConfirmationSheet = nullptr;
    QLabel* rReMeasureConfirmationSheetTextField = nullptr;
    QPushButton* rReMeasureConfirmationSheetCancelButton = nullptr;
    QPushButton* rReMeasureConfirmationSheetOkButton = nullptr;
    QDialog* rSavingFiltersSheet = nullptr;
    QProgressBar* rSavingFiltersProgressIndicator = nullptr;
    QLabel* rSavingFiltersLabelTextField = nullptr;
    QDialog* rSavingFiltersConfirmationSheet = nullptr;
    QPushButton* rCancelSaveConfirmationSheet = nullptr;
    QPushButton* rConfirmSaveConfirmationSheet = nullptr;
    QLabel* rSavingFiltersConfirmationTextField01 = nullptr;
    QLabel* rSavingFiltersConfirmationTextField02 = nullptr;
    QFileDialog* rSaveDialog = nullptr;
    MovieView* rMovieView = nullptr; // "measurementAnimation"
    QCheckBox* rShowAPFRButton = nullptr;
    QCheckBox* rShowFilterButton = nullptr;
    QCheckBox* rShowGhostButton = nullptr;
    QCheckBox* rShowFillsButton = nullptr;

private:
    void createTab();
    void createMeasurementSheet();
    void createConfirmationSheets();
    void createSavingSheets();
    void showReMeasureConfirmationSheet();
    void reMeasureConfirmationSheetDidEnd();
    void measurementSheetDidEnd();
    void showClearChannelConfirmationSheet();
    void clearChannelConfirmed();
    void clearChannelConfirmationSheetDidEnd();
    void saveConfirmationSheetDidEnd();
    void saveDialogDidEnd(int result);
    void disableGUIForCalculation();
    void enableGUIAfterCalculation();
    void checkIfSaveIsAllowed();
    void redrawGraph();
    void reloadTable();
    // The newest record goes; the colour goes back when none is left.
    void dropNewestMeasurement(MacChannel* channel);
    void reportDeviceRemoval();
    void selectRow(int row);
    size_t measuredChannelCount() const;
    bool isMeasured(const MacChannel* channel) const;
    void setMeterLevel(float value);
    // The animation runs while the sheet records, from its first frame.
    void playMovie();
    void stopMovie(bool rewind);

    // These are plain pointer lists: the vectors do not keep the channels alive.
    std::vector<MacChannel*> rOutputChannels;
    std::vector<MacChannel*> rInputChannels;
    MacChannel* rCurrentOutputChannel = nullptr;
    MacChannel* rCurrentInputChannel = nullptr;
    float mLastMeter = 0.0f;
    float mMeterDecayPerSecond = kMeterDecayPerSecond;
    double mLastMeterTimeStamp = 0.0;
    // The timer is held by value, so it is stopped and destroyed together with the controller and
    // needs no parent object.
    QTimer mMeterDecayAfterEndTimer;
    bool mShouldReMeasure = false;
    bool mShouldOpenSaveSheet = false;
    FilterView* mGraphView = nullptr; // a child of the tab
    // This is the second timer held by value, with the same lifetime as the controller.
    QTimer mProgressBarTimer;
    bool rIsMeasuring = false;
    // channelColorPool() hands out this member by reference, so the output pane and this tab
    // change one and the same pool.
    ChannelColorPool mChannelColors;
    bool mCurrentDeviceRemovedWhileMeasurementWindowWasOpen = false;
    ChannelTableModel* mModel = nullptr;
    // A default-constructed std::function is empty, and calling an empty one throws
    // std::bad_function_call, so a clock has to be in place before anything reads it.
    Clock mClock;
    bool mSelectingRow = false;
    bool mCalculating = false; // between the calculation's start and its end report
};
