#include "measurement/CLogGraph.h"

#include <algorithm>
#include <array>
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

// What the source point of each column depends on.
struct ColumnPlan {
    int32_t columns = 0;
    float pixelsPerDecade = 0.0f;
    float left = 0.0f; // log10 of the leftmost frequency
    float pointsPerHz = 0.0f;
    int64_t base = 0; // the source point of the lowest frequency drawn
    bool operator==(const ColumnPlan&) const = default;
};

// The source point under each column, from the leftmost. Every curve of one
// kind in a view shares them, so the last few plans are kept (one per thread:
// curves are made wherever they are asked for).
const std::vector<int64_t>& ColumnIndices(const ColumnPlan& plan) {
    struct Kept {
        ColumnPlan plan;
        std::vector<int64_t> indices;
    };
    constexpr size_t kKept = 4;
    thread_local std::array<Kept, kKept> kept;
    thread_local size_t oldest = 0;
    for (const Kept& k : kept) {
        if (k.plan == plan && !k.indices.empty())
            return k.indices;
    }
    Kept& made = kept[oldest];
    oldest = (oldest + 1) % kKept;
    made.plan = plan;
    made.indices.resize(size_t(plan.columns));
    for (int32_t j = 0; j < plan.columns; ++j) {
        const float exponent = j == 0 ? plan.left : float(j) / plan.pixelsPerDecade + plan.left;
        const double frequency = std::pow(10.0, double(exponent));
        made.indices[size_t(j)] =
            Truncate(std::floor(double(plan.pointsPerHz) * frequency), 0, 4294967295) - plan.base;
    }
    return made.indices;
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
    const std::vector<int64_t>& indices =
        ColumnIndices({columns, mParams.pixelsPerDecade, left, mPointsPerHz, base});

    int64_t i = indices[0];
    // A left end outside the source has no curve (it would be read outside the source).
    if (i < 0 || i >= int64_t{mSourceLength})
        return 0;
    mCurve[0] = LevelToY(mSource[i]);

    // Columns that take the mean of several source points are summed after
    // the walk, several at a time (below).
    std::vector<ColumnSpan> spans;
    int32_t lastSet = 0; // the last column given a value below
    int32_t j = 1;
    for (; j < columns; ++j) {
        const int64_t k = indices[size_t(j)];
        if (k >= int64_t{mSourceLength})
            break;
        if (k == i)
            continue;
        mColumnSet[size_t(j)] = 1;
        if (k - i == 1)
            mCurve[size_t(j)] = LevelToY(mSource[k]);
        else
            spans.push_back({j, i + 1, k});
        lastSet = j;
        i = k;
    }
    SetMeans(spans);
    const float last = lastSet > 0 ? mCurve[size_t(lastSet)] : 0.0f;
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

void CLogGraph::SetMeans(const std::vector<ColumnSpan>& spans) {
    // Each sum runs through its points in order, rounded to float at each
    // step. Four run side by side as far as the shortest of them, so that
    // while one waits for its previous step the others add theirs
    // (neighbouring columns have about as many points); each then finishes alone.
    const auto finish = [&](const ColumnSpan& span, int64_t done, float sum) {
        for (int64_t n = span.first + done; n < span.end; ++n)
            sum = static_cast<float>(sum + mSource[n]);
        mCurve[size_t(span.column)] = LevelToY(sum / static_cast<float>(span.end - span.first));
    };
    size_t s = 0;
    for (; s + 4 <= spans.size(); s += 4) {
        const double* a = mSource + spans[s].first;
        const double* b = mSource + spans[s + 1].first;
        const double* c = mSource + spans[s + 2].first;
        const double* d = mSource + spans[s + 3].first;
        int64_t together = spans[s].end - spans[s].first;
        for (size_t l = 1; l < 4; ++l)
            together = std::min(together, spans[s + l].end - spans[s + l].first);
        float sumA = 0.0f, sumB = 0.0f, sumC = 0.0f, sumD = 0.0f;
        for (int64_t n = 0; n < together; ++n) {
            sumA = static_cast<float>(sumA + a[n]);
            sumB = static_cast<float>(sumB + b[n]);
            sumC = static_cast<float>(sumC + c[n]);
            sumD = static_cast<float>(sumD + d[n]);
        }
        finish(spans[s], together, sumA);
        finish(spans[s + 1], together, sumB);
        finish(spans[s + 2], together, sumC);
        finish(spans[s + 3], together, sumD);
    }
    for (; s < spans.size(); ++s)
        finish(spans[s], 0, 0.0f);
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
