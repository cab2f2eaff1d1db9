#pragma once

#include "ui/graph/GraphLayout.h"
#include "ui/graph/GraphView.h"
#include "ui/graph/SpinnerView.h"

#include <QImage>
#include <QWidget>
#include <vector>

class MacChannel;
class MultiLanguageSupport;

// The response graph as a whole: the grid with its axes and labels, the
// curves over it (GraphView, at (26, 24), 906 x 317) and the spinner shown in
// the middle while a filter is calculated. The grid comes from "Grid.png"
// (or "Grid@2x.png") at whole device pixel ratios; at fractional ones it is
// drawn by the same code that made the image, so it still meets the curves.
class FilterView : public QWidget {
public:
    static constexpr int kSpinnerWidth = 120;
    static constexpr int kSpinnerHeight = 140;

    explicit FilterView(QWidget* parent = nullptr);

    GraphView* graphView() const { return mGraphView; }
    SpinnerView* spinner() const { return mSpinner; }

    void setShowAPFRs(bool show) { mGraphView->setShowAPFRs(show); }
    void setShowFilters(bool show) { mGraphView->setShowFilters(show); }
    void setShowGhosts(bool show) { mGraphView->setShowGhosts(show); }
    void setShowFills(bool show) { mGraphView->setShowFills(show); }
    void setMLS(MultiLanguageSupport* mls) { mGraphView->setMLS(mls); }
    void reset() { mGraphView->reset(); }
    void updateWithChannels(const std::vector<MacChannel*>& channels) {
        mGraphView->updateWithChannels(channels);
    }

    void startCalculationAnimation();
    void stopCalculationAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void createGraphView();
    void createSpinner();

    GraphView* mGraphView = nullptr; // owned as a child widget
    SpinnerView* mSpinner = nullptr; // owned as a child widget
    QImage mGrid;                    // "Grid.png"
    QImage mGrid2x;                  // "Grid@2x.png"
};
