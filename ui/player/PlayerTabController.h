#pragma once

#include "audio/PlayerObserver.h"
#include "ui/TabController.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

class DropView;
class FilterView;
class MacChannel;
class QComboBox;
class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

// The player tab: listen to an audio file through the correction filters and
// switch them off and on while it plays. The file comes from the open dialog
// or the drop area; its two sides are routed to two output channels, whose
// filter curves the graph shows.
class PlayerTabController : public TabController {
public:
    // Slider ranges: volume 0..100 % of the Engine's master volume, balance
    // -100..+100, position in thousandths of the file.
    static constexpr int kVolumeSteps = 100;
    static constexpr int kBalanceSteps = 100;
    static constexpr int kPositionSteps = 1000;
    static constexpr int kPositionUpdateMs = 100;
    static constexpr int kMeterUpdateMs = 1000 / 15;

    PlayerTabController(Application& application, MainWindowController& mainWindowController,
                        QWidget* parent);
    ~PlayerTabController() override;

    void setGUIValues() override;
    void setupAfterLaunch();

    // Actions.
    void openFileButtonClicked();
    void playButtonClicked();
    void stopButtonClicked();
    void filterButtonClicked();
    void noFilterButtonClicked();
    void volumeSliderMoved();
    void balanceSliderMoved();
    void seekSliderMoved();
    void leftPopupSelected();
    void rightPopupSelected();
    void openPanelDidEnd(int returnCode, const QStringList& files);

    // Notifications.
    void updateAfterPlayingStarted();
    void updateAfterPlayingStopped();
    void updateAfterOutputDeviceChanged();
    // The Engine has moved to another output device by itself.
    void updateAfterCurrentOutputDeviceRemoved();
    void updateAfterPlayingFailed(PlaybackFailure failure);

    void updateChannelDisplay();
    void updateChannelPopups();
    // "PCM44.1kHz Stereo": format, rate in kHz, channel layout.
    static QString trackInfoText(const std::string& format, double sampleRate, uint32_t channels);

    QTimer mMeterUpdateTimer;
    QTimer mPositionUpdateTimer;
    QPushButton* rChooseMediaButton = nullptr;
    QPushButton* rPlayButton = nullptr;
    QPushButton* rStopButton = nullptr;
    QPushButton* rNoFilterButton = nullptr;
    QPushButton* rFilterButton = nullptr;
    QLabel* rVolumeTextField = nullptr;
    QLabel* rBalanceTextField = nullptr;
    QSlider* rBalanceSlider = nullptr;
    QSlider* rVolumeSlider = nullptr;
    QSlider* rFilePositionSlider = nullptr;
    QLabel* rTrackTextField = nullptr;
    QLabel* rTrackInfoTextField = nullptr;
    QLabel* rOverallDurationTextField = nullptr;
    QLabel* rCurrentPositionTextField = nullptr;
    QProgressBar* rMeter = nullptr;
    FilterView* mGraphView = nullptr;
    QComboBox* rLeftChannelPopup = nullptr;
    QComboBox* rRightChannelPopup = nullptr;
    std::vector<MacChannel*> rOutputChannels;
    DropView* rDropView = nullptr;

private:
    void buildLayout(QWidget* page);
    void routingChanged(QComboBox* changed, QComboBox* other);
    void setFiltering(bool filter);
    void updatePosition();
    void updateMeter();
    void setMeter(float value);
    QFileDialog* openDialog();

    QLabel* rLeftChannelTextField = nullptr;
    QLabel* rRightChannelTextField = nullptr;
    QLabel* rDropHintTextField = nullptr;
    bool mUpdatingPosition = false; // the slider follows the playback, not the user
    // The current output device went while it played: the removal is
    // reported already, so the lost output is not reported a second time.
    bool mPlayingDeviceRemoved = false;
};
