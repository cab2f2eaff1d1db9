/*
 * Checks that ResourceFolder returns the ROOMFIT_RESOURCES value when it is set, and otherwise a
 * share/roomfit path worked out from the executable's location. Also checks that the build tree
 * holds the resources folder.
 */
#include "core/ResourceFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(ResourceFolder, FollowsTheEnvironmentThenTheExecutable) {
    ASSERT_NE(std::getenv("ROOMFIT_RESOURCES"), nullptr) << "ctest sets it";
    const std::string configured = std::getenv("ROOMFIT_RESOURCES");
    EXPECT_EQ(ResourceFolder(), configured);

    unsetenv("ROOMFIT_RESOURCES");
    const std::string found = ResourceFolder();
    // The variable is restored before asserting, so later tests see it again.
    setenv("ROOMFIT_RESOURCES", configured.c_str(), 1);
    // The test program lives in <build>/tests/core, where no resources folder is beside bin/.
    const fs::path tests = fs::path(ROOMFIT_BINARY_DIR) / "tests";
    EXPECT_EQ(fs::path(found).lexically_normal(), (tests / "share" / "roomfit").lexically_normal());
}

TEST(ResourceFolder, BuildTreeLinksTheSourceResources) {
    EXPECT_TRUE(fs::exists(fs::path(ROOMFIT_BINARY_DIR) / "resources" / "ts.wav"));
}

} // namespace
