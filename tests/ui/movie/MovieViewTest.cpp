// The movie view decodes the committed measurement animation, loops it, lets
// no click through, and stays empty without a file.
#include "ui/movie/MovieView.h"
#include "tests/audio/AudioTestSupport.h"

#include <QColor>

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

QString Animation() {
    return QString::fromLocal8Bit(std::getenv("ROOMFIT_RESOURCES")) + "/Measurement Animation.mov";
}

TEST(MovieView, DecodesTheMeasurementAnimationAndLoopsIt) {
    MovieView view(nullptr, Animation());
    EXPECT_EQ(view.objectName(), "measurementAnimation");
    ASSERT_EQ(view.frameCount(), 36);
    EXPECT_EQ(view.frame(0).size(), QSize(320, 180));
    EXPECT_EQ(view.sizeHint(), QSize(320, 180));
    // QuickTime Animation is lossless: the drawn colours come back exactly.
    EXPECT_EQ(view.frame(0).pixelColor(5, 5), QColor(244, 246, 248));  // the room
    EXPECT_EQ(view.frame(20).pixelColor(40, 140), QColor(52, 58, 66)); // the loudspeaker's cabinet
    EXPECT_NE(view.frame(0), view.frame(18));                          // the sweep moves

    view.resize(320, 180);
    view.show();
    EXPECT_TRUE(roomfit::test::RunEventsUntil([&] { return view.currentFrame() > 0; }, 2000));
    // Clicks land on the cover, not on the movie.
    QWidget* hit = view.childAt(160, 90);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->objectName(), "movieCover");
}

TEST(MovieView, StaysEmptyWithoutAMovie) {
    const QString sound = QString::fromLocal8Bit(std::getenv("ROOMFIT_RESOURCES")) + "/ts.wav";
    for (const QString& path : {QString("/nonexistent/Measurement Animation.mov"), sound}) {
        MovieView view(nullptr, path);
        EXPECT_TRUE(view.isEmpty()) << path.toStdString();
        EXPECT_EQ(view.sizeHint(), QSize(0, 0));
        view.resize(100, 50);
        view.show();
        roomfit::test::RunEventsFor(100);
        EXPECT_EQ(view.currentFrame(), 0);
    }
}

} // namespace
