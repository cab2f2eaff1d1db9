#pragma once

#include "measurement/CGraph.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A curve sampled on a linear frequency grid, turned into one vertical pixel
// position per column of a log-frequency graph. Columns that no source
// point reaches (the sparse low end) are blended in with a raised cosine;
// where many source points fall into one column they are averaged.
class CLogGraph : public CGraph {
public:
    static constexpr int32_t kMaxColumns = 4000; // a wider graph is drawn over its first 4000 columns
    static constexpr int kOutOfMemory = 8601;

    CLogGraph() = default;
    // Refers to source (length points, pointsPerHz points per hertz) without owning it.
    CLogGraph(const double* source, uint32_t length, float pointsPerHz);
    // Owns source.
    CLogGraph(std::vector<double> source, float pointsPerHz);
    ~CLogGraph() override = default;

    // 0, or kOutOfMemory: the curve and the column flags, zeroed.
    virtual int Init();
    // Curve of the columns (at most kMaxColumns); returns the count.
    virtual int32_t CalculateGraph();

    const float* GetGraph(int32_t& count, int32_t& offset) override;
    // Stores the parameters, calculates the curve and crops it to the graph's height.
    void PlotChanged(const GraphParams& params) override;
    float XToValue(float x) const override; // frequency in Hz at column x
    float ValueToX(float frequency) const override;
    bool HitTest(float x, float y) const override;

    int32_t Count() const { return mCount; }
    bool OwnsSource() const { return mOwnsSource; }
    bool ColumnSet(int32_t column) const { return mColumnSet[static_cast<size_t>(column)] != 0; }

    bool mLinearPower = true;   // the source holds linear power, shown in dB; otherwise it holds dB
    float mSign = 1.0f;         // applied to the level before it is drawn
    float mMinFrequency = 0.0f; // lowest frequency drawn in Hz, 0 for none

private:
    // A column whose value is the mean of the source points first to end (past the last).
    struct ColumnSpan {
        int32_t column = 0;
        int64_t first = 0;
        int64_t end = 0;
    };

    float LevelToY(double value) const;
    void SetMeans(const std::vector<ColumnSpan>& spans);

    std::vector<float> mCurve;        // vertical pixel position per column; empty before Init
    int32_t mCount = 0;               // columns in the curve
    bool mOwnsSource = false;         // mSource points into mOwnedSource
    const double* mSource = nullptr;  // the sampled curve
    uint32_t mSourceLength = 0;       // its points
    float mPointsPerHz = 0.0f;        // source points per hertz
    std::vector<int32_t> mColumnSet;  // a column received a value
    std::vector<double> mOwnedSource; // the source when owned
};
