// The player tab on the real Engine: choosing, dropping and playing files,
// filters switched while playing, routing, the file information, the end of
// playback and the failures a listener meets.
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "engine/Engine.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/player/DropView.h"
#include "ui/player/PlayerTabController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <gtest/gtest.h>

namespace {

using roomfit::test::RunEventsUntil;

// Playback runs ten times faster than real time: a 60 s file lasts 6 s.
constexpr double kSpeed = 10.0;

// A tone of amplitude 0.5 at 1 kHz on every channel.
std::vector<std::vector<float>> Tone(int sampleRate, int channels, double seconds) {
    // One channel of seconds × sampleRate samples, copied into each channel. For 44100 Hz, 2
    // channels and 60 s, that is two identical buffers of 2646000 samples.
    std::vector<float> samples(size_t(seconds * sampleRate));
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(n) / sampleRate));
    return std::vector<std::vector<float>>(size_t(channels), samples);
}

// Starts the shell with the player tab against the virtual audio system. Each test gets its own
// temporary folder for the files it writes.
class PlayerTabTest : public roomfit::test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(mFiles.isValid());
        // The speed is set before launch, so every file the test plays runs at ten times real
        // time.
        system.setSpeed(kSpeed);
        launch({.showPlayer = true});
        tab = shell().playerTabController();
        ASSERT_NE(tab, nullptr);
    }

    QString file(const QString& name) const { return mFiles.filePath(name); }
    // Writes the tone as a float WAV under the given name, overwriting any earlier file with that
    // name, and returns its full path.
    QString toneFile(const QString& name, int sampleRate, int channels, double seconds) const {
        roomfit::test::WriteFloatWav(file(name).toStdString(), sampleRate,
                                     Tone(sampleRate, channels, seconds));
        return file(name);
    }
    QFileDialog* dialog() { return shell().window()->findChild<QFileDialog*>("playerOpenDialog"); }
    // This reads the Engine's own state, while the play button is the tab's view of it;
    // waitUntilStopped requires both to agree.
    bool playing() { return engine().isPlayingUserSound(); }
    bool waitUntilPlaying() {
        return RunEventsUntil([&] { return tab->rPlayButton->isChecked(); });
    }
    bool waitUntilStopped() {
        // The ten-second limit covers the longest file the tests let run to its end: 3 s of audio
        // lasts about 0.3 s at kSpeed.
        return RunEventsUntil([&] { return !playing() && !tab->rPlayButton->isChecked(); }, 10000);
    }
    // Chooses a file through the open dialog.
    void choose(const QString& path) {
        // The dialog opens asynchronously, so settle() must run before it can be found by its
        // object name.
        tab->rChooseMediaButton->click();
        settle();
        ASSERT_TRUE(isOpen(dialog()));
        // As typed by the user.
        auto* name = dialog()->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(path);
        // Accepting the dialog takes the typed path in the same way the user's OK button would.
        static_cast<QDialog*>(dialog())->accept();
        settle();
    }
    // Drags the file onto the drop area; returns whether the drop was taken.
    bool drag(DropView* view, const QString& path, bool drop) {
        // The MIME data stays alive on the stack for both events, which refer to it.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        // Without a drop, only the drag-enter is sent. The caller can then read the view's
        // acceptance and highlight before leaving with draggingExited().
        if (!drop)
            return false;
        QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &dropEvent);
        settle();
        // True only if the view accepted the drop event.
        return dropEvent.isAccepted();
    }
    // Assumes the error sheet holds a label named errorSheetText.
    QString errorText() { return shell().errorSheet()->findChild<QLabel*>("errorSheetText")->text(); }

    PlayerTabController* tab = nullptr;

private:
    QTemporaryDir mFiles;
};

TEST_F(PlayerTabTest, PlaysThroughTheFiltersAndSwitchesThemWithoutStopping) {
    // The left channel is measured first, so playback runs through a filter and the filter buttons
    // have a filter to switch to.
    MacChannel* left = engine().currentOutputDevice()->channels()[0].get();
    ASSERT_NO_FATAL_FAILURE(roomfit::test::MeasureThroughPlainRoom(*left));
    int stops = 0;
    const QString music = toneFile("music.wav", 44100, 2, 60.0);
    choose(music);
    ASSERT_TRUE(waitUntilPlaying());
    // Connected only after playback has started, so the initial toggle to on is not counted; each
    // later toggle to off adds one.
    QObject::connect(tab->rPlayButton, &QPushButton::toggled, tab->rPlayButton,
                     [&](bool on) { stops += !on; });
    EXPECT_EQ(tab->rTrackTextField->text(), music);
    EXPECT_EQ(tab->rTrackInfoTextField->text(), "PCM 44.1kHz Stereo");
    EXPECT_EQ(tab->rOverallDurationTextField->text(), "1:00");
    EXPECT_TRUE(tab->rFilePositionSlider->isEnabled());
    // The open dialog stores the chosen file's folder as the next starting folder.
    EXPECT_EQ(QSettings("Roomfit", "Roomfit").value("lastMediaFolder").toString(), QFileInfo(music).path());

    // A-B while it plays: the buttons follow, playback goes on.
    tab->rNoFilterButton->click();
    EXPECT_FALSE(tab->rFilterButton->isChecked());
    EXPECT_TRUE(tab->rNoFilterButton->isChecked());
    // Through the flat filter the tone's peak is 0.5, -6 dBFS: 44/50 of the meter.
    EXPECT_TRUE(RunEventsUntil([&] { return std::abs(tab->rMeter->value() - 880) <= 15; }, 3000))
        << tab->rMeter->value();
    tab->rFilterButton->click();
    EXPECT_TRUE(tab->rFilterButton->isChecked());
    EXPECT_FALSE(tab->rNoFilterButton->isChecked());
    roomfit::test::RunEventsFor(300);
    EXPECT_TRUE(playing());
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(RunEventsUntil([&] { return tab->rCurrentPositionTextField->text() != "0:00"; }));
    EXPECT_GT(tab->rFilePositionSlider->value(), 0);
    // The slider seeks: a click at three quarters moves playback to 0:45.
    tab->rFilePositionSlider->setValue(PlayerTabController::kPositionSteps * 3 / 4);
    EXPECT_TRUE(RunEventsUntil([&] { return tab->rCurrentPositionTextField->text() >= "0:45"; }))
        << tab->rCurrentPositionTextField->text().toStdString();
    EXPECT_EQ(stops, 0);
    // Play while playing changes nothing.
    tab->rPlayButton->click();
    EXPECT_TRUE(tab->rPlayButton->isChecked());
    EXPECT_TRUE(playing());

    tab->rStopButton->click();
    ASSERT_TRUE(waitUntilStopped());
    // Stopping resets the position text and the meter, and disables the slider until the next
    // playback.
    EXPECT_EQ(tab->rCurrentPositionTextField->text(), "0:00");
    EXPECT_FALSE(tab->rFilePositionSlider->isEnabled());
    EXPECT_EQ(tab->rMeter->value(), 0);
}

TEST_F(PlayerTabTest, TheEndOfAFileResetsThePositionAndTheInformationNamesItsChannels) {
    struct Case {
        int channels;
        const char* info;
    };
    // A 3 s file ends by itself after about 0.3 s at kSpeed, so this exercises the natural end of
    // playback, not the stop button.
    for (const Case c : {Case{1, "PCM 48kHz Mono"}, Case{6, "PCM 48kHz Surround"}}) {
        engine().setUserFilePath(
            toneFile(QString("tone%1.wav").arg(c.channels), 48000, c.channels, 3.0).toStdString());
        ASSERT_TRUE(waitUntilPlaying()) << c.channels;
        EXPECT_EQ(tab->rTrackInfoTextField->text(), c.info);
        ASSERT_TRUE(waitUntilStopped()) << c.channels;
        EXPECT_EQ(tab->rCurrentPositionTextField->text(), "0:00");
        EXPECT_FALSE(tab->rFilePositionSlider->isEnabled());
        EXPECT_EQ(tab->rFilePositionSlider->value(), 0);
    }
    struct Info {
        const char* format;
        double rate;
        uint32_t channels;
        const char* text;
    };
    // A static formatter. 44100 becomes "44.1kHz" and 22050 becomes "22.05kHz"; 1 channel is Mono,
    // 2 is Stereo, 6 is Surround, and 0 channels gives "-".
    for (const Info i : {Info{"PCM", 44100, 2, "PCM 44.1kHz Stereo"}, Info{"MP3", 48000, 1, "MP3 48kHz Mono"},
                         Info{"AAC", 22050, 6, "AAC 22.05kHz Surround"}, Info{"-", 96000, 0, "- 96kHz -"}})
        EXPECT_EQ(PlayerTabController::trackInfoText(i.format, i.rate, i.channels), i.text);
}

TEST_F(PlayerTabTest, PlayWithoutAFileOpensTheDialogAndCancelLeavesPlayOff) {
    // With no file set, Play opens the open dialog. Cancelling it must undo the button's checked
    // state and leave no path in the Engine.
    tab->rPlayButton->click();
    settle();
    ASSERT_TRUE(isOpen(dialog()));
    dialog()->reject();
    settle();
    EXPECT_FALSE(tab->rPlayButton->isChecked());
    EXPECT_FALSE(engine().isUserFilePathSet());
}

TEST_F(PlayerTabTest, RoutingGivesEachOutputOneSideAndShowsTheRoutedChannels) {
    const auto& channels = engine().currentOutputDevice()->channels();
    QComboBox* left = tab->rLeftChannelPopup;
    QComboBox* right = tab->rRightChannelPopup;
    // Popup indexes: 0 is no channel, 1 is the separator, 2 is Left and 3 is Right. The player's
    // channel ID is therefore index − 2, which gives −2 for no channel.
    ASSERT_EQ(left->count(), 4); // no channel, separator, Left, Right
    EXPECT_EQ(left->currentIndex(), 2);
    EXPECT_EQ(right->currentIndex(), 3);
    struct Case {
        QComboBox* changed;
        int choice;
        int left, right;                // the popups afterwards
        bool leftVisible, rightVisible; // the device's channels
    };
    // Each case is traced from the previous case's state. In the first case, left chooses Right
    // (3), which clears the right popup to 0. Only channel 1 is routed then, so only channel 1 is
    // visible.
    for (const Case c : {Case{left, 3, 3, 0, false, true}, Case{right, 3, 0, 3, false, true},
                         Case{right, 0, 0, 0, false, false}, Case{left, 0, 0, 0, false, false},
                         Case{right, 2, 0, 2, true, false}, Case{left, 3, 3, 2, true, true}}) {
        c.changed->setCurrentIndex(c.choice);
        // The selection handler is called explicitly after each setCurrentIndex. The expectations
        // then show its effect on both popups, the player and the channels.
        c.changed == left ? tab->leftPopupSelected() : tab->rightPopupSelected();
        EXPECT_EQ(left->currentIndex(), c.left) << c.choice;
        EXPECT_EQ(right->currentIndex(), c.right) << c.choice;
        EXPECT_EQ(engine().userFilePlayer()->leftChannelID(), c.left - 2);
        EXPECT_EQ(engine().userFilePlayer()->rightChannelID(), c.right - 2);
        EXPECT_EQ(channels[0]->visible(), c.leftVisible);
        EXPECT_EQ(channels[1]->visible(), c.rightVisible);
    }

    // A single output channel keeps its visibility whatever the routing.
    VirtualDeviceSpec spec;
    spec.name = "Mono speaker";
    spec.outputChannelNames = {"Mono"};
    system.addDevice(spec);
    ASSERT_TRUE(RunEventsUntil([&] { return engine().outputDevices().size() == 4; }));
    MacDevice* mono = engine().outputDevices().back().get();
    engine().outputDeviceSelectionDidChange(mono);
    ASSERT_EQ(left->count(), 3);
    // The channel is hidden beforehand and then routed: its visibility stays as it was, unlike the
    // two-channel device above.
    mono->channels()[0]->setVisible(false);
    left->setCurrentIndex(2);
    tab->leftPopupSelected();
    EXPECT_FALSE(mono->channels()[0]->visible());
    left->setCurrentIndex(0);
    tab->leftPopupSelected();
    mono->channels()[0]->setVisible(true);
    EXPECT_TRUE(mono->channels()[0]->visible());
}

TEST_F(PlayerTabTest, TheDropAreaTakesAudioFilesInAnyCaseAndHighlightsThem) {
    struct Case {
        const char* name;
        bool audio;
    };
    // A drop area of its own, shown: the player tab is not the current one.
    DropView area(application(), shell(), nullptr);
    DropView* view = &area;
    view->resize(400, 80);
    view->show();
    for (const Case c : {Case{"Song.WAV", true}, Case{"a.flac", true}, Case{"b.Opus", true},
                         Case{"c.aiff", true}, Case{"notes.txt", false}, Case{"noextension", false}}) {
        const QString path = toneFile(c.name, 48000, 2, 1.0);
        // Enter only: acceptance is decided by the file name's extension, whatever its letter
        // case, while the content is always a tone.
        drag(view, path, false);
        EXPECT_EQ(view->isDropAcceptable(), c.audio) << c.name;
        // The highlight's stroke runs 3 px inside the edge, half-transparent blue.
        const QImage picture = view->grab().toImage();
        // x = 3 lies on the highlight stroke. Highlighted, blue exceeds red by more than 60;
        // unhighlighted, it does not.
        const QColor edge = picture.pixelColor(3, picture.height() / 2);
        EXPECT_EQ(edge.blue() > edge.red() + 60, c.audio) << c.name << " " << edge.name().toStdString();
        view->draggingExited();
        EXPECT_FALSE(view->isDropAcceptable());

        // Leaving clears acceptance, and so does a completed drop. Only an audio drop sets the
        // Engine's file path.
        EXPECT_EQ(drag(view, path, true), c.audio) << c.name;
        EXPECT_FALSE(view->isDropAcceptable());
        EXPECT_EQ(engine().userFilePath() == path.toStdString(), c.audio) << c.name;
        // Each round ends stopped, so the next round's drop starts from the same state.
        engine().stopUserSound();
        ASSERT_TRUE(waitUntilStopped());
    }
}

TEST_F(PlayerTabTest, FailuresAreShownOnceAndTheWindowStaysUsable) {
    // A file removed between choosing and playing.
    const QString gone = toneFile("gone.wav", 48000, 2, 20.0);
    choose(gone);
    ASSERT_TRUE(waitUntilPlaying());
    tab->rStopButton->click();
    ASSERT_TRUE(waitUntilStopped());
    // The Engine still holds the path, so Play retries the deleted file and must report that it
    // could not be opened.
    ASSERT_TRUE(QFile::remove(gone));
    tab->rPlayButton->click();
    ASSERT_TRUE(RunEventsUntil([&] { return isOpen(shell().errorSheet()); }));
    EXPECT_TRUE(errorText().contains("gone.wav") && errorText().contains("could not be opened"))
        << errorText().toStdString();
    ASSERT_TRUE(waitUntilStopped());
    // Each sheet is closed before the next failure, so the next error is shown at once rather than
    // queued behind it.
    ASSERT_TRUE(clickButton("errorSheetCloseButton"));

    // A file named like audio that holds none.
    QFile text(file("letter.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Dear listener, this is not a sound.\n");
    text.close();
    EXPECT_TRUE(drag(tab->rDropView, text.fileName(), true));
    ASSERT_TRUE(RunEventsUntil([&] { return isOpen(shell().errorSheet()); }));
    EXPECT_TRUE(errorText().contains("letter.wav")) << errorText().toStdString();
    ASSERT_TRUE(waitUntilStopped());
    ASSERT_TRUE(clickButton("errorSheetCloseButton"));

    // The output device unplugged while playing: one message (the window's
    // removal message; the lost output is not told a second time); the tab
    // routes to the device the Engine moved to.
    engine().setUserFilePath(toneFile("long.wav", 48000, 2, 30.0).toStdString());
    ASSERT_TRUE(waitUntilPlaying());
    ASSERT_TRUE(system.removeDevice(speakers));
    ASSERT_TRUE(RunEventsUntil([&] { return isOpen(shell().errorSheet()); }));
    EXPECT_EQ(errorText(), "The currently used audio input/output has been removed.");
    ASSERT_TRUE(waitUntilStopped());
    ASSERT_TRUE(clickButton("errorSheetCloseButton"));
    // A second of events with no sheet reopening shows that the removal was reported once.
    roomfit::test::RunEventsFor(1000);
    EXPECT_FALSE(isOpen(shell().errorSheet()));
    // The popups are rebuilt for the device the Engine moved to: two fixed entries plus one per
    // channel.
    EXPECT_EQ(tab->rLeftChannelPopup->count(), 2 + int(engine().currentOutputDevice()->channels().size()));
    EXPECT_NE(engine().currentOutputDevice()->name(), "Speakers");

    // Still usable: the next file plays.
    engine().setUserFilePath(toneFile("next.wav", 48000, 2, 20.0).toStdString());
    EXPECT_TRUE(waitUntilPlaying());
}

} // namespace
