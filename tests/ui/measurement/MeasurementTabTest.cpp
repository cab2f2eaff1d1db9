// The measurement tab through its widgets, on the real Engine and the virtual
// demo room, sped up as the Engine workflow tests run it.
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "control/MacMeasurement.h"
#include "engine/Engine.h"
#include "language/Languages.h"
#include "language/StringTable.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/devices/InputTabController.h"
#include "ui/devices/OutputTabController.h"
#include "ui/graph/FilterView.h"
#include "ui/language/MultiLanguageSupport.h"
#include "ui/measurement/LevelMeter.h"
#include "ui/measurement/MeasurementTabController.h"
#include "ui/movie/MovieView.h"
#include "ui/pages/SimplePages.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using roomfit::test::kVirtualRoomSpeed;
using roomfit::test::RunEventsUntil;

// Wall-clock time of one recording at the sped-up room speed. For example, a 30 s recording at
// speed 10 would take 3000 ms.
constexpr int kRecordingWallMs = int(Engine::kRecordingSeconds * 1000.0 / kVirtualRoomSpeed);
// Upper bound for waiting on the calculation after a recording. It is not scaled by the room
// speed.
constexpr int kCalculationMs = 60000;

class MeasurementTabTest : public roomfit::test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The speed is set before the room and before launch(), so the whole session runs sped up.
        system.setSpeed(kVirtualRoomSpeed);
        ASSERT_TRUE(system.setRoom(VirtualRoom::Demo(speakers, mic, 48000.0)));
        QSettings("Roomfit", "Roomfit").setValue("licenseAccepted", true);
        launch();
        tab = shell().measurementTabController();
        ASSERT_NE(tab, nullptr);
        // The measurement tab is brought to the front here because click() only accepts buttons
        // that are visible.
        clickTab(shell().tabIndex(MainWindowController::kMeasurementTab));
    }

    template <typename T> T* widget(const char* name) {
        // Searches the whole main window by object name. A missing widget is reported but not
        // fatal here: the caller gets nullptr and has to check it itself.
        auto* found = shell().window()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAbstractButton* button(const char* name) { return widget<QAbstractButton>(name); }
    // A click as the user makes it: only on a button that can be clicked.
    void click(const char* name) {
        QAbstractButton* target = button(name);
        // Fails the test rather than clicking a hidden or disabled button, which a user could not
        // press.
        ASSERT_TRUE(target && target->isVisible() && target->isEnabled()) << name;
        target->click();
        settle();
    }
    void chooseChannel(int row) {
        tab->rOutputChannelView->selectRow(row);
        settle();
    }
    // The row indexes the current output device's channel list directly, so it must be a valid
    // channel index.
    MacChannel* channel(int row) { return engine().currentOutputDevice()->channels()[size_t(row)].get(); }
    QString text(const char* key) { return application().mls().getStringForKey(QString::fromLatin1(key)); }
    QString entry(const char* column, int row) { return tab->tableViewEntryForColumn(column, row); }
    ChannelColor poolColor(size_t position) { return ChannelColorPool::defaultColors()[position]; }
    bool measured(int row) {
        const MacMeasurement* current = channel(row)->currentMeasurement();
        // Counts only a completed current measurement; a channel whose recording is still running
        // or was stopped is not measured.
        return current && current->isMeasurementComplete();
    }

    // The sheet of the selected channel is open and its test signal runs, with meter values arriving.
    void startTestSignal() {
        click("measureButton");
        ASSERT_TRUE(isOpen(tab->rMeasurementSheet));
        // Start Measurement stays disabled until the test signal runs and a level reaches the
        // meter.
        EXPECT_FALSE(tab->rStartMeasurementButton->isEnabled());
        click("startTestSignalButton");
        ASSERT_TRUE(RunEventsUntil(
            [&] { return tab->rStartMeasurementButton->isEnabled() && tab->rMeter->value() > 0.0; }));
    }
    void startRecording() {
        startTestSignal();
        click("startMeasurementButton");
        ASSERT_TRUE(RunEventsUntil([&] { return engine().isMeasurementTimerRunning(); }));
        // During the recording the same button is enabled again and stops the recording when
        // clicked; the test-signal button stays disabled meanwhile.
        ASSERT_TRUE(RunEventsUntil([&] { return tab->rStartMeasurementButton->isEnabled(); }));
        EXPECT_FALSE(tab->rStartTestSignalButton->isEnabled());
        EXPECT_TRUE(tab->movieView()->isPlaying()) << "the animation runs while the sheet records";
        EXPECT_FALSE(tab->movieView()->isEmpty());
    }
    // Waits for the recording's end and the calculation after it.
    void finishMeasurement() {
        // The sheet closes when the recording ends; the wait allows the recording's wall time plus
        // 5 s.
        ASSERT_TRUE(RunEventsUntil([&] { return !isOpen(tab->rMeasurementSheet); }, kRecordingWallMs + 5000));
        ASSERT_TRUE(RunEventsUntil([&] { return !engine().isCalculating(); }, kCalculationMs));
        settle();
    }

    MeasurementTabController* tab = nullptr;
};

TEST_F(MeasurementTabTest, MeasuresTwoChannelsAndSavesThemThroughTheWidgets) {
    // What the tab shows at the moment the sheet closes for the calculation.
    struct {
        // The defaults are the opposite of what the test expects, so if the sheet's finished
        // signal never fires, all four expectations fail.
        bool spinner = false, cancelShown = false, measureEnabled = true, tableEnabled = true;
    } atRecordingEnd;
    // Captures the tab's state at the moment the sheet closes: the spinner and cancel button
    // should be shown, and the measure button and channel table locked, while the calculation
    // runs.
    QObject::connect(tab->rMeasurementSheet, &QDialog::finished, tab->rMeasurementSheet, [&] {
        atRecordingEnd = {tab->graph()->spinner()->isVisible(), tab->rCalculationCancelButton->isVisible(),
                          tab->rMeasureButton->isEnabled(), tab->rOutputChannelView->isEnabled()};
    });

    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        chooseChannel(row);
        startRecording();
        // The recording progress bar must have moved at least once before the recording ends.
        EXPECT_TRUE(RunEventsUntil([&] { return tab->rRecordingProgressIndicator->value() >= 1; }));
        finishMeasurement();
        EXPECT_TRUE(atRecordingEnd.spinner);
        EXPECT_TRUE(atRecordingEnd.cancelShown);
        EXPECT_FALSE(atRecordingEnd.measureEnabled);
        EXPECT_FALSE(atRecordingEnd.tableEnabled);

        ASSERT_TRUE(measured(row));
        EXPECT_EQ(entry("channelStatus", row), "Checkbox_Checked.png");
        EXPECT_EQ(entry("showGraph", row), "checked");
        // Each newly measured channel takes the next colour of the pool: row 0 gets the first
        // colour, row 1 the second.
        EXPECT_EQ(channel(row)->color(), poolColor(size_t(row)));
        EXPECT_FALSE(tab->graph()->spinner()->isVisible());
        EXPECT_FALSE(tab->rCalculationCancelButton->isVisible());
        EXPECT_TRUE(tab->rMeasureButton->isEnabled());
        EXPECT_TRUE(tab->rSaveFiltersButton->isEnabled());
        EXPECT_TRUE(tab->rClearMeasurementButton->isEnabled());
        // Each measurement adds one graph, and the new graph is the last one, named after the
        // channel.
        ASSERT_EQ(tab->graph()->graphView()->graphs().size(), size_t(row + 1));
        EXPECT_EQ(tab->graph()->graphView()->graphs().back().name,
                  QString::fromStdString(channel(row)->name()));
    }

    // The check box takes a channel out of the graph and back.
    tab->displayChannelButtonClicked(0);
    // Hiding channel 0 leaves only channel 1's graph; clicking again brings the count back to two.
    EXPECT_EQ(entry("showGraph", 0), "unchecked");
    EXPECT_EQ(tab->graph()->graphView()->graphs().size(), 1u);
    tab->displayChannelButtonClicked(0);
    EXPECT_EQ(tab->graph()->graphView()->graphs().size(), 2u);

    // Save into a new folder: confirmation, the folder dialog, the progress sheet.
    const roomfit::test::TempDir place;
    // The folder does not exist yet, and its name contains a space.
    const QString folder = QString::fromStdString((place.path() / "Living room").string());
    int highestProgress = 0;
    // Keeps the highest value the save progress bar reaches, so the test can check that it reached
    // its maximum.
    QObject::connect(tab->rSavingFiltersProgressIndicator, &QProgressBar::valueChanged,
                     tab->rSavingFiltersProgressIndicator,
                     [&](int value) { highestProgress = std::max(highestProgress, value); });
    const auto saveAs = [&](const QString& path) {
        click("saveFiltersButton");
        ASSERT_TRUE(isOpen(tab->rSavingFiltersConfirmationSheet));
        click("confirmSaveButton");
        ASSERT_TRUE(RunEventsUntil([&] { return isOpen(tab->rSaveDialog); }));
        // Typed into the name field, then OK.
        auto* name = tab->rSaveDialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(path);
        static_cast<QDialog*>(tab->rSaveDialog)->accept(); // QFileDialog::accept, as OK does
        // Waits up to 20 s for the Engine to finish writing the filters.
        ASSERT_TRUE(RunEventsUntil([&] { return !engine().isSavingFilters(); }, 20000));
        settle();
        EXPECT_FALSE(isOpen(tab->rSavingFiltersSheet));
    };
    saveAs(folder);
    EXPECT_EQ(highestProgress, tab->rSavingFiltersProgressIndicator->maximum());
    EXPECT_FALSE(isOpen(shell().errorSheet()));
    int files = 0;
    for (QDirIterator it(folder, {"*.fir"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++files;
    // Two measured channels times (2 × 4 + 1) files each gives 18 .fir files.
    EXPECT_EQ(files, 2 * (2 * 4 + 1)); // two families at four rates, and the NOLD copy, per channel
    EXPECT_TRUE(QFile::exists(folder + "/ORVAN Vexa/48000/Left.fir"));
    EXPECT_TRUE(QFile::exists(folder + "/ORVAN Lumo/44100/Right.fir"));
    // The remembered folder is the parent of the new folder, not the new folder itself.
    EXPECT_EQ(QSettings("Roomfit", "Roomfit").value("lastFilterFolder").toString(),
              QString::fromStdString(place.path().string()));

    // A file where the folder should go: a clear message, and nothing saved before is touched.
    const QString file = QString::fromStdString((place.path() / "notes.txt").string());
    {
        // The file is written inside its own block, so it is closed before the save tries to use
        // its path.
        QFile notes(file);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("mine");
    }
    // Saving to a path that is an existing regular file must show the error sheet and leave that
    // file and the folder saved earlier unchanged.
    saveAs(file);
    ASSERT_TRUE(isOpen(shell().errorSheet()));
    EXPECT_EQ(shell().errorSheet()->findChild<QLabel*>("errorSheetText")->text(),
              text("MEASUREMENT_ERROR_FILTER_FILES_NOT_CREATED"));
    QFile notes(file);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "mine");
    EXPECT_TRUE(QFile::exists(folder + "/ORVAN Vexa/48000/Left.fir"));
}

// A first measurement that does not come to a result gives its colour back to
// the front of the pool, so the next channel measured gets it.
TEST_F(MeasurementTabTest, AFirstMeasurementWithoutResultGivesItsColourBack) {
    // A recording ends when the measurement timer stops and the test-signal button is enabled
    // again.
    const auto waitForTestEnd = [&] {
        ASSERT_TRUE(RunEventsUntil([&] { return !engine().isMeasurementTimerRunning(); }));
        ASSERT_TRUE(RunEventsUntil([&] { return tab->rStartTestSignalButton->isEnabled(); }));
    };
    const struct Case {
        const char* name;
        std::function<void()> run;
        bool tooNoisy;
    } cases[] = {
        {"stopped during the recording",
         [&] {
             // This is the second click on this button after startRecording(), so it stops the
             // recording that is running.
             click("startMeasurementButton"); // now it stops
             waitForTestEnd();
             EXPECT_FALSE(tab->rStartMeasurementButton->isEnabled());
             click("closeMeasurementButton");
         },
         false},
        {"calculation cancelled",
         [&] {
             // Clicks Cancel as soon as the sheet closes, which is when the calculation begins.
             const QMetaObject::Connection cancelAtOnce =
                 QObject::connect(tab->rMeasurementSheet, &QDialog::finished, tab->rMeasurementSheet,
                                  [&] { tab->rCalculationCancelButton->click(); });
             finishMeasurement();
             // Disconnected so that later cases and the final recording are not cancelled as well.
             QObject::disconnect(cancelAtOnce);
         },
         false},
        {"calculation failed in a noisy room", [&] { finishMeasurement(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets up a fresh room, so the noise of the third case does not carry over.
        VirtualRoom room = VirtualRoom::Demo(speakers, mic, 48000.0);
        if (c.tooNoisy)
            room.noiseLevel = 0.1f; // -20 dBFS: the measured response drowns
        ASSERT_TRUE(system.setRoom(room));
        chooseChannel(0);
        startRecording();
        // The colour is taken when the recording starts, before there is any result.
        EXPECT_EQ(channel(0)->color(), poolColor(0));
        c.run();
        settle();
        EXPECT_FALSE(isOpen(tab->rMeasurementSheet));
        EXPECT_TRUE(channel(0)->measurements().empty());
        EXPECT_FALSE(channel(0)->color().has_value());
        // After every way of ending without a result, the pool is full again and the colour is
        // back at its front.
        ASSERT_EQ(shell().channelColorPool().colors().size(), ChannelColorPool::kSize);
        EXPECT_EQ(shell().channelColorPool().colors().front(), poolColor(0));
        EXPECT_EQ(entry("channelStatus", 0), "Checkbox_Unchecked.png");
        EXPECT_FALSE(tab->rSaveFiltersButton->isEnabled());
        EXPECT_TRUE(tab->rMeasureButton->isEnabled());
        // Only the noisy room's failed calculation shows an error; stopping and cancelling end
        // without one.
        EXPECT_EQ(isOpen(shell().errorSheet()), c.tooNoisy);
        if (c.tooNoisy) {
            EXPECT_EQ(shell().errorSheet()->findChild<QLabel*>("errorSheetText")->text(),
                      text("MEASUREMENT_TOO_NOISY_DIALOG"));
            click("errorSheetCloseButton");
        }
    }
    // The next channel gets the first colour.
    ASSERT_TRUE(system.setRoom(VirtualRoom::Demo(speakers, mic, 48000.0)));
    chooseChannel(1);
    startRecording();
    // The colour returned by the earlier cases is given out again to the next channel.
    EXPECT_EQ(channel(1)->color(), poolColor(0));
    click("closeMeasurementButton");
    // Closing the sheet without a result releases this colour too.
    EXPECT_TRUE(RunEventsUntil([&] { return !channel(1)->color().has_value(); }));
}

TEST_F(MeasurementTabTest, StoppingTheTestSignalLeavesStartMeasurementDisabled) {
    chooseChannel(0);
    startTestSignal();
    // While the test signal runs, its button reads as a stop button; clicking it again stops the
    // signal.
    EXPECT_EQ(tab->rStartTestSignalButton->text(), text("MEASUREMENT_BUTTON_STOP_TESTSIGNAL"));
    click("startTestSignalButton");
    ASSERT_TRUE(RunEventsUntil([&] { return tab->rStartTestSignalButton->isEnabled(); }));
    // After the signal stops, a measurement cannot start until the signal runs again.
    EXPECT_FALSE(tab->rStartMeasurementButton->isEnabled());
    EXPECT_FALSE(tab->rStartTestSignalButton->isChecked());
    EXPECT_EQ(tab->rStartTestSignalButton->text(), text("MEASUREMENT_BUTTON_START_TESTSIGNAL"));
    EXPECT_TRUE(tab->rCloseMeasurementDialogButton->isEnabled());
    EXPECT_TRUE(tab->isMeterDecaying());
    // The meter falls to 0 on its own and tells screen readers its value.
    ASSERT_TRUE(RunEventsUntil([&] { return tab->rMeter->value() == 0.0; }, 2000));
    QAccessibleInterface* meter = QAccessible::queryAccessibleInterface(tab->rMeter);
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(meter->valueInterface(), nullptr);
    // The accessible value uses the same 0 … 30 scale as the meter shown on screen.
    EXPECT_EQ(meter->valueInterface()->maximumValue().toDouble(), 30.0);
    EXPECT_EQ(meter->valueInterface()->currentValue().toDouble(), 0.0);
    EXPECT_EQ(meter->text(QAccessible::Name), text("MEASUREMENT_LABEL_LEVEL"));
    click("closeMeasurementButton");
    EXPECT_FALSE(isOpen(tab->rMeasurementSheet));
}

TEST_F(MeasurementTabTest, TheMeterRisesAtOnceAndFallsAtTwoUnitsPerSecond) {
    double now = 100.0;
    // An injected clock lets the test set the time between meter updates exactly, instead of
    // relying on real time.
    tab->setClock([&] { return now; });
    tab->updateAfterInputTestStarted();
    // Starts the level at 0, at time 100 s.
    tab->updateMeter(0.0f);
    // (seconds later, value in, level shown on the 0 … 30 indicator)
    const struct {
        double dt;
        float in;
        double shown;
    } steps[] = {
        {0.10, 0.80f, 24.0}, // rises at once
        {0.10, 0.20f, 18.0}, // falls 0.2 units in 0.1 s
        {0.05, 0.10f, 15.0}, // and 0.1 in 0.05 s
        {0.05, 0.48f, 14.4}, // never below what comes in
        {0.01, 0.90f, 27.0}, // rises at once again
        {0.00, 0.00f, 27.0}, // no time, no fall
    };
    for (const auto& step : steps) {
        now += step.dt;
        tab->updateMeter(step.in);
        EXPECT_NEAR(tab->rMeter->value(), step.shown, 1e-4) << step.in;
    }
    // After the test the ticks bring it from 0.9 to 0 in 0.45 s, at 2.0 units per second.
    tab->updateAfterInputTestStopped();
    ASSERT_TRUE(tab->isMeterDecaying());
    const double end = now;
    // The 1 s limit stops the loop even if the decay never ends.
    while (tab->isMeterDecaying() && now - end < 1.0) {
        now += MeasurementTabController::kMeterDecayTickMs / 1000.0;
        tab->meterDecayTick();
        // lastMeter uses the 0 … 1 scale, so 2.0 per second here equals 60 shown units per second.
        EXPECT_NEAR(tab->lastMeter(), std::max(0.0, 0.9 - 2.0 * (now - end)), 1e-5);
    }
    EXPECT_EQ(tab->lastMeter(), 0.0f);
    // 0.9 ÷ 2.0 = 0.45 s, and the bound allows up to two ticks on top of 0.5 s.
    EXPECT_LE(now - end, 0.5 + 2 * MeasurementTabController::kMeterDecayTickMs / 1000.0);
}

TEST_F(MeasurementTabTest, ClearingUnmarksTheChannelAndSaveNeedsAMeasurement) {
    // The colour is taken before the measurement that bypasses the UI, just as a recording through
    // the sheet takes it.
    tab->setChannelColor(channel(0));
    roomfit::test::MeasureThroughPlainRoom(*channel(0));
    settle();
    chooseChannel(0);
    ASSERT_TRUE(tab->rSaveFiltersButton->isEnabled());
    ASSERT_TRUE(tab->rClearMeasurementButton->isEnabled());

    // Re-measuring asks first; cancel leaves everything as it was.
    click("measureButton");
    // A channel that is already measured asks before it is measured again.
    ASSERT_TRUE(isOpen(tab->rReMeasureConfirmationSheet));
    click("reMeasureCancelButton");
    EXPECT_FALSE(isOpen(tab->rReMeasureConfirmationSheet));
    EXPECT_FALSE(isOpen(tab->rMeasurementSheet));
    EXPECT_EQ(channel(0)->measurements().size(), 1u);
    EXPECT_EQ(channel(0)->color(), poolColor(0));
    // The measured channel keeps one colour out of the pool.
    EXPECT_EQ(shell().channelColorPool().colors().size(), ChannelColorPool::kSize - 1);

    // Clear: cancel keeps it, confirm clears it.
    click("clearMeasurementButton");
    click("clearChannelCancelButton");
    EXPECT_TRUE(measured(0));
    click("clearMeasurementButton");
    ASSERT_TRUE(isOpen(tab->rClearChannelConfirmationSheet));
    click("clearChannelConfirmButton");
    EXPECT_FALSE(isOpen(tab->rClearChannelConfirmationSheet));
    EXPECT_FALSE(measured(0));
    EXPECT_EQ(entry("channelStatus", 0), "Checkbox_Unchecked.png");
    // Once the measurement is cleared, the show-graph box for the channel is disabled, not just
    // unchecked.
    EXPECT_EQ(entry("showGraph", 0), "disabled");
    EXPECT_FALSE(tab->rSaveFiltersButton->isEnabled());
    EXPECT_FALSE(tab->rClearMeasurementButton->isEnabled());
    EXPECT_FALSE(channel(0)->color().has_value());
    // Clearing gives the colour back to the front of the pool and removes the channel's graph.
    EXPECT_EQ(shell().channelColorPool().colors().front(), poolColor(0));
    EXPECT_TRUE(tab->graph()->graphView()->graphs().empty());
}

TEST_F(MeasurementTabTest, EightMeasuredChannelsAreTheLimitEvenForAMeasuredOne) {
    VirtualDeviceSpec spec;
    spec.name = "Eight";
    for (int i = 1; i <= 8; ++i)
        spec.outputChannelNames.push_back("Speaker " + std::to_string(i));
    system.addDevice(spec);
    ASSERT_TRUE(
        RunEventsUntil([&] { return shell().outputTabController()->numberOfRowsInTableView() == 4; }));
    shell().outputTabController()->rTableView->selectRow(3);
    settle();
    ASSERT_EQ(engine().currentOutputDevice()->name(), "Eight");
    for (int row = 0; row < 7; ++row) {
        tab->setChannelColor(channel(row));
        roomfit::test::MeasureThroughPlainRoom(*channel(row));
    }
    settle();
    // Seven measured: the eighth may still be measured.
    chooseChannel(7);
    click("measureButton");
    EXPECT_TRUE(isOpen(tab->rMeasurementSheet));
    click("closeMeasurementButton");
    tab->setChannelColor(channel(7));
    roomfit::test::MeasureThroughPlainRoom(*channel(7));
    settle();
    // With eight channels measured, the limit message appears even for an already measured
    // channel, in place of the re-measure confirmation.
    for (int row : {0, 7}) {
        chooseChannel(row);
        click("measureButton");
        EXPECT_FALSE(isOpen(tab->rReMeasureConfirmationSheet)) << row;
        EXPECT_FALSE(isOpen(tab->rMeasurementSheet)) << row;
        ASSERT_TRUE(isOpen(shell().errorSheet())) << row;
        EXPECT_EQ(shell().errorSheet()->findChild<QLabel*>("errorSheetText")->text(),
                  MeasurementTabController::kEightChannelsMessage);
        click("errorSheetCloseButton");
    }
}

TEST_F(MeasurementTabTest, TheOutputDeviceRemovedWithTheSheetOpenClosesItThenSaysSoOnce) {
    chooseChannel(0);
    startTestSignal();
    int errorsShown = 0;
    bool sheetClosedFirst = true;
    QObject::connect(shell().errorSheet(), &QDialog::finished, shell().errorSheet(), [&] { ++errorsShown; });
    // This stays true only if the measurement sheet was closed while no error sheet was open.
    QObject::connect(tab->rMeasurementSheet, &QDialog::finished, tab->rMeasurementSheet,
                     [&] { sheetClosedFirst = sheetClosedFirst && !isOpen(shell().errorSheet()); });
    ASSERT_TRUE(system.removeDevice(speakers));
    ASSERT_TRUE(RunEventsUntil([&] { return isOpen(shell().errorSheet()); }));
    EXPECT_TRUE(sheetClosedFirst);
    EXPECT_FALSE(isOpen(tab->rMeasurementSheet));
    EXPECT_EQ(shell().errorSheet()->findChild<QLabel*>("errorSheetText")->text(),
              MeasurementTabController::kDeviceRemovedMessage);
    click("errorSheetCloseButton");
    // Events keep running for 300 ms after the error sheet is closed, so a second error report
    // would show up in the count.
    roomfit::test::RunEventsFor(300);
    EXPECT_EQ(errorsShown, 1);
    EXPECT_FALSE(isOpen(shell().errorSheet()));
    // The tab is on the new device, whole again, with all eight colours.
    EXPECT_EQ(engine().currentOutputDevice()->name(), "Headphones");
    EXPECT_EQ(tab->currentOutputChannel(), channel(0));
    EXPECT_EQ(shell().channelColorPool().colors().size(), ChannelColorPool::kSize);
    EXPECT_TRUE(tab->rMeasureButton->isEnabled());
}

// The input device goes during a recording: the shortened recording is
// calculated at once, and the Engine's 30 s report that still follows must
// not take the tab back into a calculation that has ended.
TEST_F(MeasurementTabTest, TheLateRecordingReportAfterAnInputRemovalLeavesTheTabUsable) {
    VirtualDeviceSpec spare;
    spare.name = "USB Mic";
    spare.inputChannelNames = {"Mono"};
    // A second microphone gives the Engine an input device to switch to when the first one is
    // removed.
    system.addDevice(spare);
    ASSERT_TRUE(RunEventsUntil([&] { return shell().inputTabController()->numberOfRowsInTableView() == 2; }));
    chooseChannel(0);
    startRecording();
    ASSERT_TRUE(system.removeDevice(mic));
    ASSERT_TRUE(RunEventsUntil([&] { return isOpen(shell().errorSheet()); }));
    EXPECT_FALSE(isOpen(tab->rMeasurementSheet));
    EXPECT_EQ(shell().errorSheet()->findChild<QLabel*>("errorSheetText")->text(),
              MeasurementTabController::kDeviceRemovedMessage);
    // Past the end of the 30 s timer and the calculation.
    ASSERT_TRUE(
        RunEventsUntil([&] { return !engine().isMeasurementTimerRunning() && !engine().isCalculating(); },
                       kRecordingWallMs + kCalculationMs));
    roomfit::test::RunEventsFor(300);
    EXPECT_TRUE(tab->rMeasureButton->isEnabled());
    EXPECT_TRUE(tab->rOutputChannelView->isEnabled());
    EXPECT_FALSE(tab->graph()->spinner()->isVisible());
    EXPECT_FALSE(tab->rCalculationCancelButton->isVisible());
    EXPECT_EQ(engine().currentInputDevice()->name(), "USB Mic");
    EXPECT_EQ(tab->currentInputChannel(), engine().currentInputDevice()->channels()[0].get());
}

TEST_F(MeasurementTabTest, ALanguageChangeRewritesTheTabAndKeepsTheMicrophoneChannel) {
    VirtualDeviceSpec interface;
    interface.name = "Interface";
    interface.inputChannelNames = {"In 1", "In 2"};
    system.addDevice(interface);
    InputTabController* inputs = shell().inputTabController();
    ASSERT_TRUE(RunEventsUntil([&] { return inputs->numberOfRowsInTableView() == 2; }));
    inputs->rTableView->selectRow(1);
    settle();
    ASSERT_EQ(tab->rInputChannelPopUp->count(), 2);
    // The signal is emitted directly, as the pop-up does when a user picks an entry; setting the
    // index alone would not emit activated.
    emit tab->rInputChannelPopUp->activated(1);
    MacChannel* second = engine().currentInputDevice()->channels()[1].get();
    ASSERT_EQ(tab->currentInputChannel(), second);

    shell().welcomeTabController()->rLanguagePopup->setCurrentIndex(kLanguageJapanese);
    settle();
    EXPECT_EQ(tab->rMeasureButton->text(), text("MEASUREMENT_BUTTON_MEASURECHANNEL"));
    // The button text must match both the loaded language support and the Japanese string table,
    // so the tab really shows the new language.
    EXPECT_EQ(tab->rMeasureButton->text(),
              QString::fromStdString(StringTable::ForLanguage(kLanguageJapanese)
                                         .getStringForKey("MEASUREMENT_BUTTON_MEASURECHANNEL")));
    // The selected microphone channel is kept across the language change.
    EXPECT_EQ(tab->currentInputChannel(), second);
    EXPECT_EQ(tab->rInputChannelPopUp->currentIndex(), 1);
}

TEST_F(MeasurementTabTest, AClippingMicrophoneIsShownInTheSheet) {
    VirtualRoom loud = VirtualRoom::Demo(speakers, mic, 48000.0);
    for (VirtualRoomPath& path : loud.paths)
        path.gain *= 8.0f;
    ASSERT_TRUE(system.setRoom(loud));
    chooseChannel(0);
    startTestSignal();
    ASSERT_TRUE(RunEventsUntil([&] { return tab->rInputFullScaleTextField->isVisible(); }));
    EXPECT_EQ(tab->rInputFullScaleTextField->text(), text("MEASUREMENT_INPUT_FULL_SCALE"));
    click("closeMeasurementButton");
}

} // namespace
