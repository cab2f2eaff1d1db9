/*
 * Builds and runs the player tab. It holds a text, a drop area with a file button, play and stop
 * buttons, filter buttons and a position slider, left and right channel popups, volume and balance
 * sliders, an output meter and a filter graph. User actions go straight to the Engine. The
 * Engine's reports come back through the updateAfter... methods, which set the widgets. While a
 * file plays, two timers poll the Engine for the position and the meter level; the start report
 * starts them and the stop report stops them. A popup index minus kFirstChannelItem is an output
 * channel index, and the left and right pair of these is the routing sent to the Engine.
 */
#include "ui/player/PlayerTabController.h"

#include "audio/FileInfoStruct.h"
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "engine/Engine.h"
#include "ui/MainWindowController.h"
#include "ui/graph/FilterView.h"
#include "ui/language/MultiLanguageSupport.h"
#include "ui/player/DropView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// How long a lost output waits for the news that its device went.
constexpr int kOutputLostGraceMs = 500;

// The popups are laid out as index 0 for no channel, index 1 for the separator, and channel n at n
// + 2. Subtracting kFirstChannelItem therefore turns no channel into -2 and a channel into its own
// index.
constexpr int kNoChannelItem = 0;
constexpr int kFirstChannelItem = 2; // after "no channel" and the separator
// setMeter maps a level of 0.0 to 1.0 onto 0 to 1000 of the progress bar.
constexpr int kMeterSteps = 1000;
// The QSettings key that keeps the folder of the last file opened.
const char* const kLastFolderSetting = "lastMediaFolder";

QSlider* MakeSlider(QWidget* parent, const char* name, int minimum, int maximum) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(minimum, maximum);
    return slider;
}

QPushButton* MakeButton(QWidget* parent, const char* name, bool checkable) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setCheckable(checkable);
    return button;
}

} // namespace

PlayerTabController::PlayerTabController(Application& application, MainWindowController& mainWindowController,
                                         QWidget* parent)
    : TabController(application, mainWindowController) {
    rTabViewItem = new QWidget(parent);
    rTabViewItem->setObjectName("playerPage");
    buildLayout(rTabViewItem);
    // The player fixes its graph settings here: filters on, APFRs and ghosts off.
    mGraphView->setMLS(&rMLS);
    mGraphView->setShowAPFRs(false);
    mGraphView->setShowFilters(true);
    mGraphView->setShowGhosts(false);

    mPositionUpdateTimer.setInterval(kPositionUpdateMs);
    // Both timers use rTabViewItem as the context object, so their lambdas stop firing once the
    // page is destroyed.
    QObject::connect(&mPositionUpdateTimer, &QTimer::timeout, rTabViewItem, [this] { updatePosition(); });
    mMeterUpdateTimer.setInterval(kMeterUpdateMs);
    QObject::connect(&mMeterUpdateTimer, &QTimer::timeout, rTabViewItem, [this] { updateMeter(); });
}

PlayerTabController::~PlayerTabController() = default;

void PlayerTabController::buildLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    rTextView = makeTextView(page, "playerText");
    // The page's text takes the height the window can spare.
    rTextView->setMinimumHeight(112); // the opening heading and its paragraph at the smallest window
    layout->addWidget(rTextView, 1);

    rDropView = new DropView(rApplication, rMainWindowController, page);
    rDropView->setObjectName("playerDropView");
    auto* drop = new QHBoxLayout(rDropView);
    // These margins keep the children clear of the highlight, which DropView draws 3 px inside its
    // edge.
    drop->setContentsMargins(12, 10, 12, 10);
    rChooseMediaButton = MakeButton(rDropView, "playerChooseMediaButton", false);
    auto* track = new QVBoxLayout;
    rTrackTextField = new QLabel(rDropView);
    rTrackTextField->setObjectName("playerTrack");
    rTrackTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rTrackTextField->setMinimumWidth(200);
    rTrackInfoTextField = new QLabel(rDropView);
    rTrackInfoTextField->setObjectName("playerTrackInfo");
    track->addWidget(rTrackTextField);
    track->addWidget(rTrackInfoTextField);
    rDropHintTextField = new QLabel(rDropView);
    rDropHintTextField->setObjectName("playerDropHint");
    rDropHintTextField->setForegroundRole(QPalette::PlaceholderText);
    drop->addWidget(rChooseMediaButton);
    drop->addLayout(track, 1);
    drop->addWidget(rDropHintTextField);
    layout->addWidget(rDropView);

    auto* transport = new QHBoxLayout;
    rPlayButton = MakeButton(page, "playerPlayButton", true);
    rStopButton = MakeButton(page, "playerStopButton", false);
    rFilterButton = MakeButton(page, "playerFilterButton", true);
    rNoFilterButton = MakeButton(page, "playerNoFilterButton", true);
    // Filtering is on at the start. The two buttons are kept exclusive by setFiltering, not by a
    // button group.
    rFilterButton->setChecked(true);
    rCurrentPositionTextField = new QLabel("0:00", page);
    rCurrentPositionTextField->setObjectName("playerCurrentPosition");
    rFilePositionSlider = MakeSlider(page, "playerPositionSlider", 0, kPositionSteps);
    // The slider stays disabled until the playing-started report enables it.
    rFilePositionSlider->setEnabled(false);
    rOverallDurationTextField = new QLabel("0:00", page);
    rOverallDurationTextField->setObjectName("playerOverallDuration");
    for (QWidget* widget : std::initializer_list<QWidget*>{rPlayButton, rStopButton})
        transport->addWidget(widget);
    transport->addSpacing(16);
    transport->addWidget(rFilterButton);
    transport->addWidget(rNoFilterButton);
    transport->addSpacing(16);
    transport->addWidget(rCurrentPositionTextField);
    transport->addWidget(rFilePositionSlider, 1);
    transport->addWidget(rOverallDurationTextField);
    layout->addLayout(transport);

    auto* routing = new QHBoxLayout;
    rLeftChannelTextField = new QLabel(page);
    rLeftChannelPopup = new QComboBox(page);
    rLeftChannelPopup->setObjectName("playerLeftChannelPopup");
    rLeftChannelTextField->setBuddy(rLeftChannelPopup);
    rRightChannelTextField = new QLabel(page);
    rRightChannelPopup = new QComboBox(page);
    rRightChannelPopup->setObjectName("playerRightChannelPopup");
    rRightChannelTextField->setBuddy(rRightChannelPopup);
    rVolumeTextField = new QLabel(page);
    rVolumeSlider = MakeSlider(page, "playerVolumeSlider", 0, kVolumeSteps);
    rVolumeSlider->setMinimumWidth(100);
    rVolumeTextField->setBuddy(rVolumeSlider);
    rBalanceTextField = new QLabel(page);
    rBalanceSlider = MakeSlider(page, "playerBalanceSlider", -kBalanceSteps, kBalanceSteps);
    rBalanceSlider->setMinimumWidth(100);
    // The range is symmetric, so 0 is the centre.
    rBalanceSlider->setValue(0);
    rBalanceTextField->setBuddy(rBalanceSlider);
    rMeter = new QProgressBar(page);
    rMeter->setObjectName("playerOutputMeter");
    rMeter->setRange(0, kMeterSteps);
    rMeter->setValue(0);
    rMeter->setTextVisible(false);
    rMeter->setFixedSize(90, 12);
    routing->addWidget(rLeftChannelTextField);
    routing->addWidget(rLeftChannelPopup);
    routing->addSpacing(8);
    routing->addWidget(rRightChannelTextField);
    routing->addWidget(rRightChannelPopup);
    routing->addStretch(1);
    routing->addWidget(rVolumeTextField);
    routing->addWidget(rVolumeSlider);
    routing->addSpacing(8);
    routing->addWidget(rBalanceTextField);
    routing->addWidget(rBalanceSlider);
    routing->addSpacing(8);
    routing->addWidget(rMeter);
    layout->addLayout(routing);

    mGraphView = new FilterView(page);
    mGraphView->setObjectName("playerGraph");
    layout->addWidget(mGraphView, 0, Qt::AlignHCenter);

    QObject::connect(rChooseMediaButton, &QPushButton::clicked, page, [this] { openFileButtonClicked(); });
    QObject::connect(rPlayButton, &QPushButton::clicked, page, [this] { playButtonClicked(); });
    QObject::connect(rStopButton, &QPushButton::clicked, page, [this] { stopButtonClicked(); });
    QObject::connect(rFilterButton, &QPushButton::clicked, page, [this] { filterButtonClicked(); });
    QObject::connect(rNoFilterButton, &QPushButton::clicked, page, [this] { noFilterButtonClicked(); });
    QObject::connect(rVolumeSlider, &QSlider::valueChanged, page, [this] { volumeSliderMoved(); });
    QObject::connect(rBalanceSlider, &QSlider::valueChanged, page, [this] { balanceSliderMoved(); });
    // A drag seeks once, where it is let go; a click or a key at once.
    QObject::connect(rFilePositionSlider, &QSlider::valueChanged, page, [this] {
        // mUpdatingPosition is set while updatePosition moves the slider, so the timer's own moves
        // are not sent back as seeks, and a held slider waits for its release.
        if (!mUpdatingPosition && !rFilePositionSlider->isSliderDown())
            seekSliderMoved();
    });
    // The value is final on release, so this seeks once even though valueChanged was ignored
    // during the drag.
    QObject::connect(rFilePositionSlider, &QSlider::sliderReleased, page, [this] { seekSliderMoved(); });
    // activated fires only for a pick by the user, not for setCurrentIndex, so setting the popups
    // from code does not change the routing.
    QObject::connect(rLeftChannelPopup, &QComboBox::activated, page, [this] { leftPopupSelected(); });
    QObject::connect(rRightChannelPopup, &QComboBox::activated, page, [this] { rightPopupSelected(); });
}

void PlayerTabController::setGUIValues() {
    const auto text = [this](const char* key) { return rMLS.getStringForKey(QString::fromLatin1(key)); };
    rChooseMediaButton->setText(text("PLAYER_CHOOSE_MEDIA_FILE"));
    rPlayButton->setText(text("PLAYER_PLAY"));
    rStopButton->setText(text("PLAYER_STOP"));
    rNoFilterButton->setText(text("PLAYER_NOFILTER"));
    rFilterButton->setText(text("PLAYER_FILTER"));
    rVolumeTextField->setText(text("PLAYER_VOLUME"));
    rBalanceTextField->setText(text("PLAYER_BALANCE"));
    setTextViewStringForKey(QStringLiteral("PLAYER_TEXT"));
    rLeftChannelTextField->setText(text("PLAYER_LEFT_SIGNAL"));
    rRightChannelTextField->setText(text("PLAYER_RIGHT_SIGNAL"));
    rDropHintTextField->setText(text("PLAYER_DROP_HINT"));
    rDropView->setAccessibleName(text("PLAYER_DROP_HINT"));
    rMeter->setAccessibleName(text("PLAYER_OUTPUT_LEVEL"));
    rFilePositionSlider->setAccessibleName(text("PLAYER_POSITION"));
    rVolumeSlider->setAccessibleName(rVolumeTextField->text());
    rBalanceSlider->setAccessibleName(rBalanceTextField->text());
    rLeftChannelPopup->setAccessibleName(rLeftChannelTextField->text());
    rRightChannelPopup->setAccessibleName(rRightChannelTextField->text());
    rTextView->setAccessibleName(rMLS.getStringForKey(QStringLiteral("TAB_PLAYER")));
    // The popups keep their choice; only the words change.
    for (QComboBox* popup : {rLeftChannelPopup, rRightChannelPopup})
        if (popup->count() > 0)
            popup->setItemText(kNoChannelItem, text("PLAYER_NO_CHANNEL"));
}

void PlayerTabController::setupAfterLaunch() {
    // The output pane reports no change when its first row is the Engine's
    // device already: the channels are taken from the Engine here.
    updateAfterOutputDeviceChanged();
    rCurrentPositionTextField->setText(QStringLiteral("0:00"));
    rOverallDurationTextField->setText(QStringLiteral("0:00"));
    setMeter(0.0f);
}

// ---- Actions

QFileDialog* PlayerTabController::openDialog() {
    QMainWindow* window = rMainWindowController.window();
    // One dialog is made and then reused, found by its object name among the window's children, so
    // its finished connection is made only once.
    auto* dialog = window->findChild<QFileDialog*>("playerOpenDialog");
    if (dialog)
        return dialog;
    dialog = new QFileDialog(window);
    dialog->setObjectName("playerOpenDialog");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog: it opens as a sheet on the window, on every desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    QObject::connect(dialog, &QFileDialog::finished, rTabViewItem,
                     [this, dialog](int result) { openPanelDidEnd(result, dialog->selectedFiles()); });
    return dialog;
}

void PlayerTabController::openFileButtonClicked() {
    QFileDialog* dialog = openDialog();
    // The title, filters and folder are set in this callback on each opening rather than once in
    // openDialog, so they follow the current language and the folder remembered last.
    rMainWindowController.presentSheet(dialog, [this, dialog] {
        dialog->setWindowTitle(rMLS.getStringForKey(QStringLiteral("PLAYER_CHOOSE_MEDIA_FILE")));
        QStringList patterns;
        for (const QString& extension : DropView::audioFileExtensions())
            patterns << "*." + extension << "*." + extension.toUpper();
        dialog->setNameFilters(
            {rMLS.getStringForKey(QStringLiteral("PLAYER_AUDIO_FILES")) + " (" + patterns.join(' ') + ")",
             QCoreApplication::translate("QFileDialog", "All Files (*)")});
        const QString folder = QSettings("Roomfit", "Roomfit").value(kLastFolderSetting).toString();
        // With nothing stored, or a stored folder that no longer exists, the dialog falls back to
        // the home folder.
        dialog->setDirectory(!folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath());
    });
}

void PlayerTabController::openPanelDidEnd(int returnCode, const QStringList& files) {
    if (returnCode == QDialog::Accepted && !files.isEmpty()) {
        // The folder is remembered only when a file is actually chosen.
        QSettings("Roomfit", "Roomfit").setValue(kLastFolderSetting, QFileInfo(files.front()).absolutePath());
        rEngine()->setUserFilePath(files.front().toStdString());
        return;
    }
    // The click that opened the dialog may have switched play on.
    if (!rEngine()->isPlayingUserSound())
        rPlayButton->setChecked(false);
}

void PlayerTabController::playButtonClicked() {
    Engine* engine = rEngine();
    // Play is not a toggle while a file plays: a click that unchecked the button checks it again,
    // and stopping is left to the stop button.
    if (engine->isPlayingUserSound()) {
        rPlayButton->setChecked(true);
        return;
    }
    if (engine->isUserFilePathSet()) {
        engine->playUserSound();
        // A file that failed at once has already reported its stop.
        rPlayButton->setChecked(engine->isPlayingUserSound());
        return;
    }
    // With no file chosen yet, play opens the dialog; if the dialog is cancelled, openPanelDidEnd
    // unchecks the button again.
    openFileButtonClicked();
}

void PlayerTabController::stopButtonClicked() {
    rEngine()->stopUserSound();
}

void PlayerTabController::filterButtonClicked() {
    setFiltering(true);
}

void PlayerTabController::noFilterButtonClicked() {
    setFiltering(false);
}

// Both buttons are checkable, so a click toggles only the one clicked; setting both here keeps
// exactly one of them checked.
void PlayerTabController::setFiltering(bool filter) {
    rFilterButton->setChecked(filter);
    rNoFilterButton->setChecked(!filter);
    rEngine()->filterPlayback(filter);
}

void PlayerTabController::volumeSliderMoved() {
    // The slider value is divided by kVolumeSteps, so half its range sends 0.5.
    rEngine()->setOutputVolume(float(rVolumeSlider->value()) / float(kVolumeSteps));
}

void PlayerTabController::balanceSliderMoved() {
    // The slider's -kBalanceSteps to kBalanceSteps becomes -1.0 to 1.0, with 0 at the centre.
    rEngine()->setUserFileBalance(float(rBalanceSlider->value()) / float(kBalanceSteps));
}

void PlayerTabController::seekSliderMoved() {
    // The Engine receives a fraction of the file from 0.0 to 1.0, not a time.
    rEngine()->seekUserFileToPosition(double(rFilePositionSlider->value()) / double(kPositionSteps));
}

void PlayerTabController::leftPopupSelected() {
    routingChanged(rLeftChannelPopup, rRightChannelPopup);
}

void PlayerTabController::rightPopupSelected() {
    routingChanged(rRightChannelPopup, rLeftChannelPopup);
}

void PlayerTabController::routingChanged(QComboBox* changed, QComboBox* other) {
    // One output plays one side: the other popup gives the channel up.
    if (changed->currentIndex() == other->currentIndex() && changed->currentIndex() != kNoChannelItem)
        other->setCurrentIndex(kNoChannelItem);
    // For example, Left on the first channel (index 2) and Right on no channel (index 0) give the
    // routing {0, -2}. If Left picks index 3 while Right already shows index 3, Right is first set
    // to no channel.
    const int32_t routing[2] = {int32_t(rLeftChannelPopup->currentIndex() - kFirstChannelItem),
                                int32_t(rRightChannelPopup->currentIndex() - kFirstChannelItem)};
    // The graph is updated before the Engine receives the new routing.
    updateChannelDisplay();
    rEngine()->setUserFilePlayerMatrix(routing);
}

// ---- Channels

void PlayerTabController::updateChannelDisplay() {
    // With one channel or none, the visibility flags are left alone. With more, only the channels
    // picked in the popups are shown on the graph.
    if (rOutputChannels.size() > 1) {
        for (MacChannel* channel : rOutputChannels)
            channel->setVisible(false);
        for (const QComboBox* popup : {rLeftChannelPopup, rRightChannelPopup}) {
            const int index = popup->currentIndex() - kFirstChannelItem;
            if (index >= 0 && size_t(index) < rOutputChannels.size())
                rOutputChannels[size_t(index)]->setVisible(true);
        }
    }
    mGraphView->updateWithChannels(rOutputChannels);
}

void PlayerTabController::updateChannelPopups() {
    const QString none = rMLS.getStringForKey(QStringLiteral("PLAYER_NO_CHANNEL"));
    for (QComboBox* popup : {rLeftChannelPopup, rRightChannelPopup}) {
        // Signals are blocked while the items are rebuilt, so clear() and addItem emit no index
        // changes.
        const QSignalBlocker blocker(popup);
        popup->clear();
        popup->addItem(none);
        // The separator takes index 1 for itself, which is why the first channel sits at
        // kFirstChannelItem, index 2.
        popup->insertSeparator(1);
        for (const MacChannel* channel : rOutputChannels)
            popup->addItem(QString::fromStdString(channel->name()));
    }
}

void PlayerTabController::updateAfterOutputDeviceChanged() {
    {
        // Signals are blocked so setting the slider to the Engine's volume does not call
        // volumeSliderMoved and write the same value back.
        const QSignalBlocker blocker(rVolumeSlider);
        rVolumeSlider->setValue(int(std::lround(rEngine()->outputVolume() * kVolumeSteps)));
    }
    rVolumeSlider->setEnabled(true);
    rOutputChannels.clear();
    // With no current device the list stays empty, and the popups then hold only no channel and
    // the separator.
    if (MacDevice* device = rEngine()->currentOutputDevice())
        for (const auto& channel : device->channels())
            rOutputChannels.push_back(channel.get());
    updateChannelPopups();
    // The first channel goes to Left and the second to Right. With one channel there are 3 items,
    // so Right gets no channel; with none there are 2 items and both sides get no channel. These
    // calls do not send the routing to the Engine.
    rLeftChannelPopup->setCurrentIndex(kFirstChannelItem < rLeftChannelPopup->count() ? kFirstChannelItem
                                                                                      : kNoChannelItem);
    rRightChannelPopup->setCurrentIndex(
        kFirstChannelItem + 1 < rRightChannelPopup->count() ? kFirstChannelItem + 1 : kNoChannelItem);
    updateChannelDisplay();
}

void PlayerTabController::updateAfterCurrentOutputDeviceRemoved() {
    // The flag is set before the refresh, so an OutputLost failure that arrives within the grace
    // period shows no message of its own.
    mPlayingDeviceRemoved = true;
    // The channels shown belonged to the device that went; the Engine has
    // moved to its default device and routes the file to its first two.
    updateAfterOutputDeviceChanged();
}

// ---- Playback

QString PlayerTabController::trackInfoText(const std::string& format, double sampleRate, uint32_t channels) {
    // For example, "AIFF" at 44100 Hz with 2 channels gives "AIFF 44.1kHz Stereo", and 48000 Hz
    // gives "48kHz" because of the shortest number form.
    QString text = QString::fromStdString(format) + ' ' +
                   QString::number(sampleRate / 1000.0, 'g', QLocale::FloatingPointShortest) + "kHz";
    switch (channels) {
    case 0:
        return text + " -";
    case 1:
        return text + " Mono";
    case 2:
        return text + " Stereo";
    default:
        return text + " Surround";
    }
}

void PlayerTabController::updateAfterPlayingStarted() {
    // A new playback clears any removed-device mark left by an earlier one.
    mPlayingDeviceRemoved = false;
    Engine* engine = rEngine();
    // This relies on the Engine having file info whenever it reports a start; the pointer is used
    // without a check.
    const FileInfoStruct* info = engine->userFileInfo();
    rTrackTextField->setText(QString::fromStdString(info->mPath));
    rTrackTextField->setToolTip(rTrackTextField->text());
    rDropView->setAccessibleDescription(rTrackTextField->text());
    rTrackInfoTextField->setText(trackInfoText(info->mFileFormat, info->mSampleRate, info->mNumChannels));
    rOverallDurationTextField->setText(
        QString::fromStdString(Engine::humanReadableStringForTimeInSeconds(info->mOverallDurationInSeconds)));
    rPlayButton->setChecked(true);
    rFilePositionSlider->setEnabled(true);
    // Polling runs only between the start and stop reports.
    mPositionUpdateTimer.start();
    mMeterUpdateTimer.start();
}

void PlayerTabController::updateAfterPlayingStopped() {
    rPlayButton->setChecked(false);
    mPositionUpdateTimer.stop();
    mMeterUpdateTimer.stop();
    setMeter(0.0f);
    rFilePositionSlider->setEnabled(false);
    {
        // Signals are blocked so resetting the slider to 0 does not trigger a seek.
        const QSignalBlocker blocker(rFilePositionSlider);
        rFilePositionSlider->setValue(0);
    }
    rCurrentPositionTextField->setText(QStringLiteral("0:00"));
}

void PlayerTabController::updateAfterPlayingFailed(PlaybackFailure failure) {
    // Only the file name, without its folder, fills the %1 of the messages that use it.
    const QString file = QFileInfo(QString::fromStdString(rEngine()->userFilePath())).fileName();
    QString message;
    switch (failure) {
    case PlaybackFailure::FileUnreadable:
        message = rMLS.getStringForKey(QStringLiteral("PLAYER_ERROR_FILE_UNREADABLE")).arg(file);
        break;
    case PlaybackFailure::NotDecodable:
        message = rMLS.getStringForKey(QStringLiteral("PLAYER_ERROR_NOT_DECODABLE")).arg(file);
        break;
    case PlaybackFailure::OutputFailed:
        message = rMLS.getStringForKey(QStringLiteral("PLAYER_ERROR_OUTPUT_FAILED"));
        break;
    case PlaybackFailure::OutputLost:
        // The stream may fail before or after the Engine learns that the
        // device went; the removal message says it, so wait a moment for it.
        QTimer::singleShot(kOutputLostGraceMs, rTabViewItem, [this] {
            if (!mPlayingDeviceRemoved)
                rMainWindowController.showErrorSheet(
                    rMLS.getStringForKey(QStringLiteral("PLAYER_ERROR_OUTPUT_LOST")));
        });
        // This return keeps the general message below from showing at once.
        return;
    }
    rMainWindowController.showErrorSheet(message);
}

void PlayerTabController::updatePosition() {
    Engine* engine = rEngine();
    rCurrentPositionTextField->setText(QString::fromStdString(engine->currentUserFilePositionTimeAsString()));
    if (rFilePositionSlider->isSliderDown())
        return; // the user holds it
    // The guard for the slider's valueChanged handler, so this move is not taken as a seek.
    mUpdatingPosition = true;
    rFilePositionSlider->setValue(int(std::lround(engine->relativeUserSoundPosition() * kPositionSteps)));
    mUpdatingPosition = false;
}

void PlayerTabController::updateMeter() {
    setMeter(rEngine()->userSoundOutputMeter());
}

void PlayerTabController::setMeter(float value) {
    // For example, 0.42 shows 420 of 1000. Levels outside 0 to 1 are clamped, so 1.3 shows as
    // full.
    rMeter->setValue(int(std::lround(std::clamp(value, 0.0f, 1.0f) * kMeterSteps)));
}
