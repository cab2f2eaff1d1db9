/*
 * Normalises a power response to a weighted band mean with a peak cap, and checks a measured
 * response against its noise floor. FindInterval finds the bins that clear a level and a noise
 * distance, IsIntervalNoisy judges that span, and IntervalHoldsNormalizationBand tells whether it
 * covers the bins _normalize averages. Noise arrays hold dB; responses are powers.
 */
#include "measurement/ResponseChecks.h"

#include "measurement/AnalysisBasics.h"

#include <algorithm>
#include <cmath>

namespace {

// Reciprocal of the mean weight sqrt(1000 / f) over 200 to 5000 Hz.
constexpr double kMeanWeightReciprocal = 1.3396766874259352;
// Fallback band: its first bin, its exclusive end bin and the frequency the weight starts from.
constexpr int64_t kDefaultBandFirst = 68;
constexpr int64_t kDefaultBandEnd = 1706;
constexpr double kDefaultBandFrequency = 199.21875;
constexpr double kMissingNoiseDb = -100.0;

double LevelDb(double power) {
    return 10.0 * std::log10(power);
}

} // namespace

double _normalize(uint32_t count, double* values, double bandStartHz, double bandEndHz, double capDb) {
    const double cap = std::pow(10.0, capDb / 10.0);

    int64_t first = kDefaultBandFirst;
    int64_t end = kDefaultBandEnd;
    double frequency = kDefaultBandFrequency;
    if (bandStartHz >= 0.0 && bandEndHz <= 48000.0 && bandStartHz < bandEndHz) {
        first = static_cast<int64_t>(std::floor(bandStartHz / kBinWidthHz));
        end = static_cast<int64_t>(std::floor(bandEndHz / kBinWidthHz));
        frequency = static_cast<double>(first) * kBinWidthHz;
    }
    // Clamping keeps the loop inside values; a band that runs past count is cut short.
    first = std::max<int64_t>(first, 0);
    end = std::min<int64_t>(end, count);

    double sum = 0.0;
    int64_t summed = 0;
    for (int64_t k = first; k < end; ++k) {
        sum += std::sqrt(1000.0 / frequency) * values[k];
        frequency += kBinWidthHz;
        ++summed;
    }

    double factor = 0.0;
    if (sum != 0.0) {
        // With every value 1 over the default 1638 bins, the factor comes to about 1637 / 1638.
        factor = static_cast<double>(summed - 1) / (sum * kMeanWeightReciprocal);
        std::for_each(values, values + count, [factor](double& v) { v *= factor; });
    }

    const double largest = std::max(cap, count == 0 ? cap : *std::max_element(values, values + count));
    // Only a peak above cap lowers the response: a capDb of 10 (cap 10) and a peak of 40 scale
    // everything by 0.25, and that is folded into the factor.
    if (largest > 0.0 && largest > cap) {
        const double lower = cap / largest;
        std::for_each(values, values + count, [lower](double& v) { v *= lower; });
        factor *= lower;
    }
    return factor;
}

bool FindInterval(uint32_t& start, uint32_t& end, const double* response, const double* noise, uint32_t count,
                  double levelDb, double distanceDb) {
    const auto qualifies = [&](uint32_t k) {
        const double level = LevelDb(response[k]);
        const double noiseDb = noise ? noise[k] : kMissingNoiseDb;
        return level >= levelDb && level - noiseDb >= distanceDb;
    };
    start = 0;
    while (start < count && !qualifies(start))
        ++start;
    end = 0;
    for (uint32_t k = count; k > 0; --k) {
        if (qualifies(k - 1)) {
            end = k - 1;
            break;
        }
    }
    // A single qualifying bin gives start equal to end, so the result is false.
    return start < end;
}

bool IsIntervalNoisy(uint32_t start, uint32_t end, const double* response, const double* noise,
                     double abortDb, double warningDb, bool& noisy) {
    uint32_t run = 0;   // adjacent bins within abortDb so far
    uint64_t close = 0; // bins within abortDb in all
    for (uint32_t k = start; k < end; ++k) {
        const double distance = LevelDb(response[k]) - noise[k];
        run = distance <= abortDb ? run + 1 : 0;
        // Returning here ends the scan, so warning bins after the run never set noisy.
        if (run >= kNoisyRunBins)
            return true;
        close += run > 0;
        if (distance <= warningDb)
            noisy = true;
    }
    // For 5000 bins, 6 close bins give 6000 > 5000 and count as noisy; 5 do not.
    return start < end && close * 1000 > uint64_t{end - start} * kNoisyBinsPerThousand;
}

bool IntervalHoldsNormalizationBand(uint32_t start, uint32_t end, double bandStartHz, double bandEndHz) {
    const auto first = static_cast<uint32_t>(std::floor(bandStartHz / kBinWidthHz));
    const auto bandEnd = static_cast<uint32_t>(std::floor(bandEndHz / kBinWidthHz));
    // There is no fallback band here: an invalid band is checked as given.
    return start <= first && end >= bandEnd;
}
