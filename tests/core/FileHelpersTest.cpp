/*
 * Tests the file helpers inside a temporary directory. CopyFileToPath must copy a 200000-byte file
 * and refuse any existing entry at the destination. CreateFolder makes only one level and accepts
 * an existing folder. DeleteFileAtPath removes a tree or a plain file and says nothing about a
 * missing path. ReplaceInvalidFileNameChars is checked against every byte value from 1 to 255.
 */
#include "core/FileHelpers.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

using roomfit::test::ReadFileBytes;
using roomfit::test::TempDir;
using roomfit::test::WriteFileBytes;
namespace fs = std::filesystem;

TEST(FileHelpers, CopyFileToPathNeverOverwrites) {
    TempDir dir;
    const fs::path source = dir.path() / "source.fir";
    const std::vector<unsigned char> content(200000, 0x5A);
    WriteFileBytes(source, content);

    const fs::path fresh = dir.path() / "copy.fir";
    EXPECT_TRUE(CopyFileToPath(source.c_str(), fresh.c_str(), true));
    EXPECT_EQ(ReadFileBytes(fresh), content);

    // An existing file, folder or dangling link at the destination stops the copy.
    const fs::path existing = dir.path() / "existing.fir";
    WriteFileBytes(existing, {1, 2, 3});
    fs::create_directory(dir.path() / "folder");
    // A link to a missing target still counts as an existing entry.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "link");
    for (const char* name : {"existing.fir", "folder", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CopyFileToPath(source.c_str(), (dir.path() / name).c_str(), false));
    }
    EXPECT_EQ(ReadFileBytes(existing), (std::vector<unsigned char>{1, 2, 3}));
    // Nothing appears at the link's target, so the copy did not write through the dangling link.
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

    // A missing source or an impossible destination fails and leaves nothing.
    EXPECT_FALSE(CopyFileToPath((dir.path() / "missing").c_str(), (dir.path() / "x").c_str(), false));
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    // A destination under a regular file cannot be created.
    EXPECT_FALSE(CopyFileToPath(source.c_str(), (dir.path() / "existing.fir" / "x").c_str(), false));
}

TEST(FileHelpers, CreateFolderAndDeleteFileAtPath) {
    TempDir dir;
    const fs::path folder = dir.path() / "Filters";
    EXPECT_TRUE(CreateFolder(folder.c_str()));
    EXPECT_TRUE(CreateFolder(folder.c_str()));                    // an existing folder is fine
    EXPECT_FALSE(CreateFolder((dir.path() / "a" / "b").c_str())); // one level only
    WriteFileBytes(dir.path() / "plain", {1});
    EXPECT_FALSE(CreateFolder((dir.path() / "plain").c_str())); // a file is not a folder

    fs::create_directories(folder / "NOLD" / "48000");
    WriteFileBytes(folder / "NOLD" / "48000" / "Left.fir", {1, 2});
    // Removes a folder that holds nested folders and a file.
    DeleteFileAtPath(folder.c_str());
    EXPECT_FALSE(fs::exists(folder));
    DeleteFileAtPath((dir.path() / "plain").c_str());
    EXPECT_FALSE(fs::exists(dir.path() / "plain"));
    DeleteFileAtPath((dir.path() / "missing").c_str()); // reports nothing
}

TEST(FileHelpers, ReplaceInvalidFileNameCharsCoversExactlyTheTable) {
    std::set<unsigned char> invalid = {'"', '<', '>', '|', ':', '*', '?', '\\', '/'};
    for (unsigned char c = 1; c < 0x20; ++c)
        invalid.insert(c);
    std::string all;
    // Starts at 1 because the helper takes a NUL-terminated buffer, and a 0 byte would end the
    // string early.
    for (int c = 1; c < 256; ++c)
        all.push_back(char(c));
    std::string replaced = all;
    ReplaceInvalidFileNameChars(replaced.data(), '_');
    ASSERT_EQ(replaced.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(all[i]);
        EXPECT_EQ(replaced[i], invalid.count(c) ? '_' : all[i]) << "character " << int(c);
    }

    // Bytes above 0x7F, here multi-byte UTF-8 sequences, pass through unchanged.
    std::string name = "Left: Sub/Woofer \"v2\" \xC3\xA9t\xC3\xA9";
    ReplaceInvalidFileNameChars(name.data(), '_');
    EXPECT_EQ(name, "Left_ Sub_Woofer _v2_ \xC3\xA9t\xC3\xA9");
}
