#pragma once

#include "engine/EngineObserver.h"
#include "ui/graph/ChannelColorPool.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

class AboutTabController;
class Application;
class Engine;
class InputTabController;
class MeasurementTabController;
class MeasurementGuideTabController;
class MultiLanguageSupport;
class OutputTabController;
class OverviewTabController;
class PlayerTabController;
class QDialog;
class QLabel;
class QListWidget;
class QMainWindow;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QWidget;
class RequirementsTabController;
class WelcomeTabController;

// The application's shell: the main window and its tabs, the rule for tab
// changes, the agreement sheet and the error sheet. Every report of the
// Engine arrives here and goes on to the tab that shows it.
class MainWindowController : public QObject, public EngineObserver {
public:
    // Positions of the top-level tabs while the player tab is there.
    enum Tab { kGuideTab = 0, kDevicesTab = 1, kMeasurementTab = 2, kPlayerTab = 3, kAboutTab = 4 };

    MainWindowController(Application& application, bool showPlayer);
    ~MainWindowController() override;

    // The window and its pages; the Engine must exist.
    void createWindow();
    void setupAfterLaunch();
    void setGUIValues();
    // No more forwards: the Engine is going.
    void detachEngine() { mEngineDetached = true; }

    QMainWindow* window() const { return rMainWindow; }
    QTabWidget* tabView() const { return rTabView; }
    bool hasPlayer() const { return mHasPlayer; }
    bool isLicenseAccepted() const { return mLicenseAccepted; }
    bool isTabSwitchingAllowed() const { return mTabSwitchingAllowed; }
    ChannelColorPool& channelColorPool();
    MeasurementTabController* measurementTabController() const { return rMeasurementTabController.get(); }
    OutputTabController* outputTabController() const { return rOutputTabController.get(); }
    InputTabController* inputTabController() const { return rInputTabController.get(); }
    WelcomeTabController* welcomeTabController() const { return rWelcomeTabController.get(); }
    PlayerTabController* playerTabController() const { return rPlayerTabController.get(); }
    // The tab view position of a tab of the table above (the about tab moves up without the player).
    int tabIndex(Tab tab) const;
    // The first tab's sections: welcome, requirements, overview, measurement guide.
    void showGuideSection(int section);

    void setLicenseAccepted(bool accepted) { mLicenseAccepted = accepted; }
    void showLicenseDialog();
    void closeLicenseSheetButtonClicked(int value);
    // Opens a sheet on the main window now, or when the sheet that is open has closed.
    void presentSheet(QDialog* sheet, std::function<void()> prepare = {});
    // Takes back a sheet that is no longer wanted: ends it when it is open
    // (without its cancel action) and drops it when it waits.
    void withdrawSheet(QDialog* sheet);
    bool isSheetOpen() const { return mOpenSheet != nullptr; }
    QDialog* openSheet() const { return mOpenSheet; }
    QDialog* licenseSheet() const { return rLicenseSheet; }
    QDialog* errorSheet() const { return rErrorSheet; }
    void errorSheetClosed();
    void textViewClickedOnLink(const QUrl& url);
    // The main window asks before it closes while work runs; true when it may close.
    bool windowShouldClose();

    // EngineObserver.
    void updateAfterInputTestStarted() override;
    void updateAfterInputTestStopped() override;
    void updateAfterMeasurementRecordingStarted(MacChannel* channel) override;
    void updateAfterMeasurementRecordingEnded(MacChannel* channel) override;
    void updateAfterMeasurementCancelled(MacChannel* channel) override;
    void updateAfterFilterCalculationStarted(MacChannel* channel) override;
    void updateAfterFilterCalculationEnded(MacChannel* channel) override;
    void updateAfterFilterCalcualtionFailed(MacChannel* channel) override;
    void updateAfterFilterCalcualtionCancelledThroughDeviceRemoval(MacChannel* channel) override;
    void updateRecordingMeter(float meter) override;
    void updateTestingMeter(float meter) override;
    void updateAfterInputReachedFullScale() override;
    void updateAfterOutputDeviceChanged() override;
    void updateAfterInputDeviceChanged() override;
    void updateAfterOutputDeviceAdded() override;
    void updateAfterInputDeviceAdded() override;
    void updateAfterOutputDeviceRemoved() override;
    void updateAfterInputDeviceRemoved() override;
    void updateAfterCurrentOutputDeviceRemoved() override;
    void updateAfterCurrentInputDeviceRemoved() override;
    void showErrorSheet(const std::string& message) override;
    void showErrorSheet(const QString& message);
    void updateAfterPlayingUserFileStarted() override;
    void updateAfterPlayingUserFileStopped() override;
    void updateAfterPlayingUserFileFailed(PlaybackFailure failure) override;
    void updateAfterFilterSavingStarted() override;
    void progressSavingFiltersIndicator(float progress) override;
    void updateAfterFilterSavingEnded() override;

private:
    struct WaitingSheet {
        QPointer<QDialog> sheet;
        std::function<void()> prepare;
    };

    void createLicenseSheet();
    void createErrorSheet();
    void loadLicenseTexts();
    // The tab view's answer to a change of tab; false sends it back.
    bool tabViewShouldSelectTabViewItem(int index);
    void tabChanged(int index);
    void selectTabProgrammatically(int index);
    void showNextSheet();
    void decidePlayerTab();
    void centreWindow();
    void quitAfterWork();
    // The measurement tab while the Engine may report to it.
    MeasurementTabController* measurementTab() const;

    Application& rApplication;
    QMainWindow* rMainWindow = nullptr; // owned through mWindow
    QTabWidget* rTabView = nullptr;
    QDialog* rLicenseSheet = nullptr;
    QStackedWidget* rLicenseTabView = nullptr;
    QPushButton* rLicenseAgreeButton = nullptr;
    QPushButton* rLicenseCancelButton = nullptr;
    QDialog* rErrorSheet = nullptr;
    QLabel* rErrorSheetTextField = nullptr;
    std::unique_ptr<WelcomeTabController> rWelcomeTabController;
    std::unique_ptr<RequirementsTabController> rRequirementTabController;
    std::unique_ptr<OverviewTabController> rOverviewTabController;
    std::unique_ptr<MeasurementGuideTabController> rMeasurementGuideTabController;
    std::unique_ptr<OutputTabController> rOutputTabController;
    std::unique_ptr<InputTabController> rInputTabController;
    std::unique_ptr<PlayerTabController> rPlayerTabController;
    std::unique_ptr<MeasurementTabController> rMeasurementTabController;
    std::unique_ptr<AboutTabController> rAboutTabController;
    MultiLanguageSupport& rMLS;
    bool mLicenseAccepted = false;
    bool mTabSwitchingAllowed = false;
    bool mHasPlayer = true;
    int mTabViewToBeSelected = -1;

    std::unique_ptr<QMainWindow> mWindow;
    QListWidget* rGuideNavigation = nullptr;
    QStackedWidget* rGuideSections = nullptr;
    QWidget* rMeasurementPage = nullptr;
    QWidget* rPlayerPage = nullptr;
    bool mShowPlayer;
    bool mEngineDetached = false;
    int mShownTab = 0;
    bool mSwitchingTab = false; // a change made here, not by the user
    bool mQuitWhenSaved = false;
    QDialog* mOpenSheet = nullptr;
    std::deque<WaitingSheet> mWaitingSheets;
    QStringList mEarlyErrors;
};
