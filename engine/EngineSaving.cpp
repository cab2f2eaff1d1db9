// Saving the filters of every measured output channel on a thread of its own.
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "control/MacMeasurement.h"
#include "engine/Engine.h"
#include "engine/ExportFolder.h"

#include <QCoreApplication>
#include <QThread>

namespace {

constexpr int kResultGeneralError = 4001;

} // namespace

void Engine::saveFiltersAtPath(const std::string& path) {
    if (mSaving)
        return; // one export at a time
    finishSavingThread();
    // The device lists belong to the main thread, and an unplugged device
    // takes its measurements with it: the saving thread gets copies.
    mMeasurementsForExport.clear();
    mExportedMeasurements.clear();
    if (rOutputDevice) {
        for (const auto& channel : rOutputDevice->channels()) {
            MacMeasurement* measurement = channel->currentMeasurement();
            if (measurement && measurement->isMeasurementComplete()) {
                mMeasurementsForExport.push_back(MakeFilterExportRecord(*measurement->cMeasurement()));
                mExportedMeasurements.emplace_back(measurement);
            }
        }
    }
    mSaving = true;
    mSavingThread = std::thread([this, path] { saveFiltersInBackgroundAtPath(path); });
}

void Engine::saveFiltersInBackgroundAtPath(const std::string& path) {
    // Nothing of the user's is ever deleted: a folder that holds anything but
    // an earlier export is left as it is and the export does not run.
    const bool folderReady = PrepareExportFolder(path);
    const std::string base = path + "/";

    runOnMainThreadAndWait([this] { rMainWindowController->updateAfterFilterSavingStarted(); });
    int result = -1;
    if (folderReady) {
        result = mFilterPackExporter
                     ? mFilterPackExporter(base, mMeasurementsForExport,
                                           [this](float progress) { progressFilterExport(progress); })
                     : -1;
    }
    runOnMainThreadAndWait([this] { rMainWindowController->updateAfterFilterSavingEnded(); });

    std::string messageKey;
    if (result == kResultGeneralError)
        messageKey = "GENERAL_ERROR";
    else if (result != 0)
        messageKey = "MEASUREMENT_ERROR_FILTER_FILES_NOT_CREATED";
    runOnMainThreadAndWait([this, messageKey] {
        // A measurement renamed for a duplicate name keeps the name its files have.
        for (size_t i = 0; i < mExportedMeasurements.size(); ++i) {
            MacMeasurement* measurement = mExportedMeasurements[i];
            if (measurement && mMeasurementsForExport[i].name != measurement->cMeasurement()->mName)
                measurement->cMeasurement()->SetMsrName(mMeasurementsForExport[i].name.c_str());
        }
        if (!messageKey.empty())
            showError(rMLS->getStringForKey(messageKey));
        mSaving = false;
    });
}

void Engine::progressFilterExport(float progress) {
    runOnMainThreadAndWait(
        [this, progress] { rMainWindowController->progressSavingFiltersIndicator(progress); });
}

// A standard mutex and condition variable rather than a blocking queued call:
// the hand-over stays visible to the race checker, and nothing the saving
// thread allocated is freed on the main thread.
void Engine::runOnMainThreadAndWait(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    std::unique_lock<std::mutex> lock(mReportMutex);
    mPendingReport = &work;
    mReportWakeup.wake();
    mReportDone.wait(lock, [this] { return mPendingReport == nullptr; });
}

void Engine::runSavingReport() {
    const std::function<void()>* work = nullptr;
    {
        std::lock_guard<std::mutex> lock(mReportMutex);
        work = mPendingReport;
    }
    if (!work)
        return;
    (*work)();
    {
        std::lock_guard<std::mutex> lock(mReportMutex);
        mPendingReport = nullptr;
    }
    mReportDone.notify_one();
}

void Engine::finishSavingThread() {
    // The saving thread waits on the main thread for each report: let them through.
    while (mSaving && mSavingThread.joinable())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (mSavingThread.joinable())
        mSavingThread.join();
}
