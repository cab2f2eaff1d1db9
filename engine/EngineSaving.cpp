// Saving the filters of every measured output channel on a thread of its own.
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "control/MacMeasurement.h"
#include "engine/Engine.h"
#include "engine/ExportFolder.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace {

constexpr int kResultGeneralError = 4001;

} // namespace

void Engine::saveFiltersAtPath(const std::string& path) {
    if (mSaving)
        return; // one export at a time
    finishSavingThread();
    mSaving = true;
    mSavingThread = std::thread([this, path] { saveFiltersInBackgroundAtPath(path); });
}

void Engine::saveFiltersInBackgroundAtPath(const std::string& path) {
    // Nothing of the user's is ever deleted: a folder that holds anything but
    // an earlier export is left as it is and the export does not run.
    const bool folderReady = PrepareExportFolder(path);
    const std::string base = path + "/";

    // Every complete measurement goes out: the table grows with the channels.
    int count = 0;
    if (rOutputDevice) {
        const auto& channels = rOutputDevice->channels();
        mMeasurementsForExport.assign(std::max(kExportTableSize, channels.size()), nullptr);
        for (const auto& channel : channels) {
            const MacMeasurement* measurement = channel->currentMeasurement();
            if (measurement && measurement->isMeasurementComplete())
                mMeasurementsForExport[size_t(count++)] = measurement->cMeasurement();
        }
    }

    runOnMainThreadAndWait([this] { rMainWindowController->updateAfterFilterSavingStarted(); });
    int result = -1;
    if (folderReady) {
        result = mFilterPackExporter
                     ? mFilterPackExporter(base, mMeasurementsForExport.data(), count,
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
