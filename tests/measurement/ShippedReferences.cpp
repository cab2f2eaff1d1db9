/*
 * Loads the shipped reference signals once per test program. The test sweep is read from the
 * resource folder's WAV file, and the inverse sweep and time window are taken from FilterManager.
 * Loading throws when any of them is missing.
 */
#include "tests/measurement/ShippedReferences.h"

#include "control/FilterManager.h"
#include "core/ResourceFolder.h"
#include "core/WavFileIo.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace roomfit::test {
namespace {

References Load() {
    // ctest sets the folder; a test program run by hand finds the sources'.
    setenv("ROOMFIT_RESOURCES", ROOMFIT_SOURCE_DIR "/resources", 0);
    References references;
    WavChannel sweep;
    std::string error;
    if (!ReadWavChannel(ResourceFolder() + "/ts.wav", 0, SIZE_MAX, sweep, error))
        throw std::runtime_error(error);
    references.testSignal = std::move(sweep.samples);
    references.inverse = FilterManager::tsi().mData;
    references.window = FilterManager::timeWindow().mData;
    if (references.inverse.empty() || references.window.empty())
        throw std::runtime_error("reference signals missing in " + ResourceFolder());
    return references;
}

} // namespace

const References& Shipped() {
    // The references are built on the first call; if Load throws, the next call tries again.
    static const References references = Load();
    return references;
}

} // namespace roomfit::test
