/*
 * Tests the path builders for the export tree: family folders without a trailing slash, rate and
 * NOLD folders with one, file paths ending in .fir, and numbered duplicate names. Percent signs
 * and long inputs pass through unchanged.
 */
#include "filters/FilterPaths.h"

#include <gtest/gtest.h>

namespace {

TEST(FilterPaths, BuildsTheExportTree) {
    const std::string base = "/home/u/Filters/";
    EXPECT_EQ(FamilyFolderPath(base, FIR_DIR_LUMO), "/home/u/Filters/ORVAN Lumo");
    EXPECT_EQ(RateFolderPath(base, FIR_DIR_VEXA, 44100), "/home/u/Filters/ORVAN Vexa/44100/");
    EXPECT_EQ(FilterFilePath(base, FIR_DIR_LUMO, 96000, "Left"), "/home/u/Filters/ORVAN Lumo/96000/Left.fir");
    EXPECT_EQ(NoldFolderPath(base), "/home/u/Filters/NOLD/");
    EXPECT_EQ(NoldFilePath(base, "Left"), "/home/u/Filters/NOLD/Left.fir");
    EXPECT_EQ(DuplicateMeasurementName("Left", 2), "Left(2)");
}

TEST(FilterPaths, PercentSignsAndLongNamesAreTakenLiterally) {
    const std::string base = "/tmp/100%s %d %% %n/";
    const std::string name = "Sub %s%d%%(50%)";
    EXPECT_EQ(FilterFilePath(base, FIR_DIR_VEXA, 48000, name),
              "/tmp/100%s %d %% %n/ORVAN Vexa/48000/Sub %s%d%%(50%).fir");
    EXPECT_EQ(NoldFilePath(base, name), "/tmp/100%s %d %% %n/NOLD/Sub %s%d%%(50%).fir");
    EXPECT_EQ(DuplicateMeasurementName("%d", 3), "%d(3)");

    // Parts of 2000 and 1500 characters come back whole, not cut to a buffer's length.
    const std::string longBase = "/" + std::string(2000, 'b') + "/";
    const std::string longName(1500, 'n');
    const std::string path = FilterFilePath(longBase, FIR_DIR_LUMO, 44100, longName);
    EXPECT_EQ(path, longBase + "ORVAN Lumo/44100/" + longName + ".fir");
}

} // namespace
