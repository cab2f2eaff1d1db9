/*
 * Creates a uniquely named folder with mkdtemp and removes it with its contents on destruction;
 * also offers helpers that read or write a whole file as bytes.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace roomfit::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "roomfit-test-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so the pattern must be a mutable string whose buffer
    // then becomes the path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    mPath = pattern;
}

TempDir::~TempDir() {
    // This overload reports errors instead of throwing, so a failed removal never escapes the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace roomfit::test
