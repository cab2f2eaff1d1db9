#pragma once

#include <QString>

class Application;

// For scripts/screenshots only: with ROOMFIT_SCREENSHOTS=DIR set, roomfit
// writes a picture of every top-level tab in every language (the player tab,
// when shown, playing a file), of the agreement sheet and of an error sheet,
// and of the measurement tab at work (its sheet while it records, two
// measured channels, the saving sheet) into DIR, and quits.
// ROOMFIT_SCREENSHOTS_PALETTE=dark paints them with a dark palette.
class ScreenshotTour {
public:
    // The folder from the environment; empty when no tour is asked for.
    static QString requestedFolder();
    // Runs the tour; returns false when a picture could not be written.
    static bool run(Application& application, const QString& folder);
};
