// Text documents need a GUI application (fonts), though no display.
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ui-language-tests";
        static char* argv[] = {name, nullptr};
        mApplication = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Gone before the program's static objects, which Qt's shutdown still uses.
    void TearDown() override { mApplication.reset(); }

private:
    std::unique_ptr<QGuiApplication> mApplication;
};

[[maybe_unused]] ::testing::Environment* const gGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace
