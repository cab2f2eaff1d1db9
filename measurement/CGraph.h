#pragma once

#include <cstdint>

// Where a graph lies on screen and which axis ranges it shows. Pixel
// positions grow to the right and downward.
struct GraphParams {
    float originX = 0.0f;          // pixel position of the left end of the frequency axis
    float originY = 0.0f;          // pixel position of the top level
    float width = 0.0f;            // columns
    float height = 0.0f;           // pixels
    float pixelsPerDecade = 0.0f;  // horizontal scale
    float pixelsPerDb = 0.0f;      // vertical scale
    float logFrequencyLeft = 0.0f; // log10 of the frequency at the left end
    float levelTop = 0.0f;         // dB at the top
};

// A graph over a linear frequency axis: the mapping between values and
// pixels. Derived graphs make the curve.
class CGraph {
public:
    static constexpr float kDefaultHitTolerance = 5.0f;

    CGraph() = default;
    virtual ~CGraph() = default;
    CGraph(const CGraph&) = delete;
    CGraph& operator=(const CGraph&) = delete;

    // The curve, one vertical pixel position per column; count receives the
    // columns, offset the first column's distance from the left end.
    virtual const float* GetGraph(int32_t& count, int32_t& offset) = 0;
    virtual void PlotChanged(const GraphParams& params);
    virtual int GetEQKoefs(double* output);
    virtual int SaveGraph(const char* path);
    virtual int LoadGraph(const char* path);
    virtual float XToValue(float x) const;
    virtual float ValueToX(float value) const;
    virtual float YToValue(float y) const;
    virtual float ValueToY(float level) const;
    virtual bool HitTest(float x, float y) const;
    virtual void BeginEdit();
    virtual void Rollback();

    const GraphParams& Params() const { return mParams; }

protected:
    GraphParams mParams;                        // as last given to PlotChanged
    float mHitTolerance = kDefaultHitTolerance; // pixels
};
