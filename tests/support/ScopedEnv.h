/*
 * The constructor records whether the variable existed and what its old value was, and the
 * destructor puts that state back; copying is deleted so the restore runs only once.
 */
#pragma once

#include <cstdlib>
#include <string>

namespace roomfit::test {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) {
            mOld = old;
            mHadOld = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (mHadOld)
            setenv(mName, mOld.c_str(), 1);
        else
            unsetenv(mName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The name is kept as the given pointer, so its storage must outlive the object.
    const char* mName;
    std::string mOld;
    bool mHadOld = false;
};

} // namespace roomfit::test
