#include "measurement/CLogGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

namespace {

// Truncation towards zero into [low, high]; NaN gives low (a cast of an
// out-of-range float would be undefined).
int64_t Truncate(double value, int64_t low, int64_t high) {
    if (!(value > double(low)))
        return low;
    if (value >= double(high))
        return high;
    return static_cast<int64_t>(value);
}

int32_t TruncateToInt(float value) {
    return static_cast<int32_t>(
        Truncate(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

CLogGraph::CLogGraph(const double* source, uint32_t length, float pointsPerHz)
    : mSource(source), mSourceLength(length), mPointsPerHz(pointsPerHz) {}

CLogGraph::CLogGraph(std::vector<double> source, float pointsPerHz) : mPointsPerHz(pointsPerHz) {
    mOwnedSource = std::move(source);
    mOwnsSource = true;
    mSource = mOwnedSource.data();
    mSourceLength =
        static_cast<uint32_t>(std::min<size_t>(mOwnedSource.size(), std::numeric_limits<uint32_t>::max()));
}

int CLogGraph::Init() {
    try {
        mCurve.assign(kMaxColumns, 0.0f);
        mColumnSet.assign(kMaxColumns, 0);
    } catch (const std::bad_alloc&) {
        mCurve = {};
        mColumnSet = {};
        return kOutOfMemory;
    }
    return 0;
}

float CLogGraph::LevelToY(double value) const {
    const float level =
        mLinearPower ? 10.0f * std::log10(static_cast<float>(value)) : static_cast<float>(value);
    return (mParams.levelTop - mSign * level) * mParams.pixelsPerDb + mParams.originY;
}

int32_t CLogGraph::CalculateGraph() {
    if (mCurve.empty() || !mSource)
        return 0;
    std::fill(mCurve.begin(), mCurve.end(), 0.0f);
    std::fill(mColumnSet.begin(), mColumnSet.end(), 0);
    mCount = 0;

    const auto columns = static_cast<int32_t>(Truncate(mParams.width, 0, kMaxColumns));
    // Columns must run towards higher frequencies, or the means below would run backwards.
    if (columns == 0 || !(mParams.pixelsPerDecade > 0.0f))
        return 0;
    float left = mParams.logFrequencyLeft;
    if (mMinFrequency > 0.0f && std::log10(mMinFrequency) > left)
        left = std::log10(mMinFrequency);
    const int64_t base = Truncate(std::max(0.0f, mMinFrequency * mPointsPerHz), 0, 4294967295);
    const auto sourceIndex = [&](double frequency) {
        return Truncate(std::floor(double(mPointsPerHz) * frequency), 0, 4294967295) - base;
    };

    int64_t i = sourceIndex(std::pow(10.0, double(left)));
    // A left end outside the source has no curve (it would be read outside the source).
    if (i < 0 || i >= int64_t{mSourceLength})
        return 0;
    mCurve[0] = LevelToY(mSource[i]);

    float last = 0.0f; // the last value given to a column below
    int32_t j = 1;
    for (; j < columns; ++j) {
        const float exponent = float(j) / mParams.pixelsPerDecade + left;
        const int64_t k = sourceIndex(std::pow(10.0, double(exponent)));
        if (k >= int64_t{mSourceLength})
            break;
        if (k == i)
            continue;
        mColumnSet[size_t(j)] = 1;
        if (k - i == 1) {
            mCurve[size_t(j)] = LevelToY(mSource[k]);
        } else {
            float sum = 0.0f;
            for (int64_t n = i + 1; n < k; ++n)
                sum = static_cast<float>(sum + mSource[n]);
            mCurve[size_t(j)] = LevelToY(sum / static_cast<float>(k - i - 1));
        }
        last = mCurve[size_t(j)];
        i = k;
    }
    mCount = j;
    // Column 0 has its value already; only a later unset end needs one.
    if (mCount > 1 && !mColumnSet[size_t(mCount - 1)]) {
        mColumnSet[size_t(mCount - 1)] = 1;
        mCurve[size_t(mCount - 1)] = last;
    }

    // Raised-cosine blend across each run of unset columns, from the value
    // before the run to the set column after it.
    float before = mCurve[0];
    int32_t run = 0;
    for (int32_t l = 0; l < mCount; ++l) {
        if (!mColumnSet[size_t(l)]) {
            ++run;
            continue;
        }
        const double after = mCurve[size_t(l)];
        const double step = std::numbers::pi / (run + 2);
        for (int32_t n = 1; n <= run; ++n) {
            const double blended = before * (1.0 + std::cos(n * step)) / 2.0 +
                                   after * (1.0 + std::cos(std::numbers::pi + n * step)) / 2.0;
            mCurve[size_t(l - run + n - 1)] = static_cast<float>(blended);
        }
        before = mCurve[size_t(l)];
        run = 0;
    }
    return mCount;
}

void CLogGraph::PlotChanged(const GraphParams& params) {
    CGraph::PlotChanged(params);
    CalculateGraph();
    const float top = mParams.originY;
    const float bottom = mParams.originY + mParams.height;
    for (float& y : mCurve) {
        if (!(y <= bottom)) // NaN too: a level that cannot be drawn goes to the bottom
            y = bottom;
        if (y < top)
            y = top;
    }
}

const float* CLogGraph::GetGraph(int32_t& count, int32_t& offset) {
    const float leftEnd = mMinFrequency > 0.0f ? ValueToX(mMinFrequency) : 0.0f;
    offset = 0;
    if (!(mParams.originX > leftEnd))
        offset = TruncateToInt(std::max(0.0f, ValueToX(mMinFrequency))) -
                 TruncateToInt(std::max(0.0f, mParams.originX));
    const int32_t width = TruncateToInt(mParams.width);
    if (offset < width && int64_t{width} < int64_t{offset} + mCount)
        mCount = width - offset;
    count = mCount;
    return mCurve.empty() ? nullptr : mCurve.data();
}

float CLogGraph::XToValue(float x) const {
    return std::pow(10.0f, (x - mParams.originX) / mParams.pixelsPerDecade + mParams.logFrequencyLeft);
}

float CLogGraph::ValueToX(float frequency) const {
    return (std::log10(frequency) - mParams.logFrequencyLeft) * mParams.pixelsPerDecade + mParams.originX;
}

bool CLogGraph::HitTest(float x, float y) const {
    const int32_t column = TruncateToInt(x - mParams.originX);
    if (!(column > 0 && column < mCount))
        return false;
    return std::fabs(y - mCurve[size_t(column)]) < mHitTolerance;
}
