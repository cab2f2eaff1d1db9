/*
 * Maps between pixels and axis values through the parameters last stored by PlotChanged. The
 * coefficient, save, load, hit-test and edit members here return 0 or false or do nothing.
 */
#include "measurement/CGraph.h"

void CGraph::PlotChanged(const GraphParams& params) {
    mParams = params;
}

int CGraph::GetEQKoefs(double*) {
    return 0;
}

int CGraph::SaveGraph(const char*) {
    return 0;
}

int CGraph::LoadGraph(const char*) {
    return 0;
}

float CGraph::XToValue(float x) const {
    // One pixelsPerDecade to the right of originX gives logFrequencyLeft + 1.
    return (x - mParams.originX) / mParams.pixelsPerDecade + mParams.logFrequencyLeft;
}

float CGraph::ValueToX(float value) const {
    return (value - mParams.logFrequencyLeft) * mParams.pixelsPerDecade + mParams.originX;
}

float CGraph::YToValue(float y) const {
    return mParams.levelTop - (y - mParams.originY) / mParams.pixelsPerDb;
}

float CGraph::ValueToY(float level) const {
    // Levels grow upward: with levelTop 0, pixelsPerDb 2 and originY 10, a level of -6 dB lies at
    // y 22.
    return (mParams.levelTop - level) * mParams.pixelsPerDb + mParams.originY;
}

bool CGraph::HitTest(float, float) const {
    return false;
}

void CGraph::BeginEdit() {}

void CGraph::Rollback() {}
