// roomfit-cli plot, run as built: the picture of recordings of the demo room
// (decoded and sampled where the layout puts the legend and the title), and
// one clear error for every bad input.
#include "tests/app/CliRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using namespace roomfit::test;

// The picture's layout: a title band above the graph's container, whose
// curves' area starts at (26, 24).
constexpr int kTitleHeight = 28;
constexpr int kGraphX = 26;
// The graph container sits below the title band, so its curves start at y = 28 + 24 = 52 at scale
// 1; every probe below adds offsets to these and multiplies the sum by the scale.
constexpr int kGraphY = kTitleHeight + 24;
const QColor kOrange(255, 128, 0);  // the first colour of the channel colour pool
const QColor kYellow(255, 255, 26); // the second
// Expected title colour, matched with a tolerance of 10 per component.
const QColor kTitleText(0xc9, 0xd1, 0xd9);

// Each RGB component must match within the tolerance on its own; alpha is not compared.
bool Near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of a region whose hue is the colour's (text is antialiased: any strength).
int PixelsOfHue(const QImage& image, const QRect& region, const QColor& color) {
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // Counts only vivid pixels, with saturation and value above 120 and hue within 6
            // degrees; greys and dark antialiased edges never count.
            count += p.saturation() > 120 && std::abs(p.hsvHue() - color.hsvHue()) <= 6 && p.value() > 120;
        }
    }
    return count;
}

// Each test gets a fresh temporary directory, which RunCli also uses.
class PlotCli : public testing::Test {
protected:
    TempDir mDir;
};

TEST_F(PlotCli, DemoRoomRecordingsBecomeAPictureWithLegendAndTitle) {
    const std::string recording = Quoted(mDir.file("rec.wav"));
    // A single simulated recording serves as every channel's input.
    ASSERT_EQ(RunCli(mDir, "simulate -o " + recording + " --seed 5").status, 0);
    const struct {
        const char* scaleOption;
        int scale;
    } scales[] = {{"", 1}, {" --scale 2", 2}};
    for (const auto& s : scales) {
        SCOPED_TRACE(s.scale);
        const std::string picture = mDir.file("plot" + std::to_string(s.scale) + ".png");
        // Front takes two recordings and Sub one, giving two legend entries.
        const CliRun run =
            RunCli(mDir, "plot -o " + Quoted(picture) + s.scaleOption + " --filters Front=" + recording +
                             "," + recording + " Sub=" + recording);
        ASSERT_EQ(run.status, 0) << run.err;
        QImage image(QString::fromStdString(picture));
        ASSERT_FALSE(image.isNull());
        // 958 × 393 at scale 1, 1916 × 786 at scale 2.
        EXPECT_EQ(image.size(), QSize(958, 365 + kTitleHeight) * s.scale);
        const int k = s.scale;

        // Legend squares' left edges at x = 5, entry i at y = 20 i + 4, in the pool's order.
        EXPECT_TRUE(Near(image.pixelColor((kGraphX + 5) * k, (kGraphY + 9) * k), kOrange));
        EXPECT_TRUE(Near(image.pixelColor((kGraphX + 5) * k, (kGraphY + 29) * k), kYellow));
        // The name rectangles lie at x 20–60 beside each square: y 3–17 for entry 0 and 23–37 for
        // entry 1.
        const QRect frontName(QPoint(kGraphX + 20, kGraphY + 3) * k, QPoint(kGraphX + 60, kGraphY + 17) * k);
        const QRect subName(QPoint(kGraphX + 20, kGraphY + 23) * k, QPoint(kGraphX + 60, kGraphY + 37) * k);
        EXPECT_GT(PixelsOfHue(image, frontName, kOrange), 8 * k);
        EXPECT_GT(PixelsOfHue(image, subName, kYellow), 8 * k);
        // The curves: Sub (drawn last) over Front, somewhere in the graph.
        EXPECT_GT(
            PixelsOfHue(image,
                        QRect(QPoint(kGraphX + 100, kGraphY) * k, QPoint(kGraphX + 900, kGraphY + 316) * k),
                        kYellow),
            1000 * k);

        // The title in the grid's text colour, never in a channel's.
        const QRect title(QPoint(0, 0), QPoint(image.width() - 1, kTitleHeight * k - 1));
        int titlePixels = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x)
                titlePixels += Near(image.pixelColor(x, y), kTitleText, 10);
        EXPECT_GT(titlePixels, 50 * k);
        // No pixel of either channel hue may appear in the band.
        EXPECT_EQ(PixelsOfHue(image, title, kOrange) + PixelsOfHue(image, title, kYellow), 0);
    }
}

TEST_F(PlotCli, EveryBadInputEndsWithOneErrorLineAndNoPicture) {
    // Ten ASCII bytes that are not a wave file; they serve as the recording in cases where another
    // argument is at fault.
    WriteFileBytes(mDir.file("text.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
    const std::string ok = Quoted(mDir.file("text.wav"));
    const std::string out = " -o " + Quoted(mDir.file("out.png"));
    // Nine channels, C0 to C8, one more than the limit of 8.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += " C" + std::to_string(i) + "=" + ok;
    const struct {
        std::string args;
        const char* reason;
    } cases[] = {
        {"plot" + out + " " + Quoted(mDir.file("missing.wav")), "No such file or directory"},
        {"plot" + out + " " + ok, "Invalid data found when processing input"},
        {"plot" + out, "expects at least one recording"},
        {"plot " + ok, "needs -o"},
        {"plot" + out + " --scale 9 " + ok, "--scale"},
        {"plot" + out + " =" + ok, "name before '=' is empty"},
        {"plot" + out + " Left=,", "names no recording"},
        {"plot" + out + nine, "at most 8 channels"},
        {"plot -o " + Quoted(mDir.path().string()) + " " + ok, "it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = RunCli(mDir, c.args);
        // Bad input exits with 2, unlike the failed measurement's 3 below.
        EXPECT_EQ(run.status, 2);
        // Exactly one newline: a single error line on stderr.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("roomfit-cli plot: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // All cases write to the same out.png, so this one check covers every run.
    EXPECT_FALSE(std::filesystem::exists(mDir.file("out.png")));
}

TEST_F(PlotCli, ARecordingWithoutTheSweepIsAFailedMeasurementAndNothingIsDrawn) {
    // Six seconds of 24-bit zeros at 48 kHz mono: a valid file that holds no sweep.
    WriteFileBytes(mDir.file("silence.wav"),
                   CanonicalWav(1, 48000, 24, Pack24(std::vector<int32_t>(48000 * 6, 0))));
    const CliRun run =
        RunCli(mDir, "plot -o " + Quoted(mDir.file("out.png")) + " " + Quoted(mDir.file("silence.wav")));
    // Status 3 marks a failed measurement, not bad input.
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("the measurement failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(mDir.file("out.png")));
}

TEST_F(PlotCli, ExplainsItself) {
    const CliRun help = RunCli(mDir, "plot --help");
    EXPECT_EQ(help.status, 0);
    // Help goes to stdout and exits 0.
    EXPECT_EQ(help.out.rfind("Usage: roomfit-cli plot", 0), 0u) << help.out;
}

} // namespace
