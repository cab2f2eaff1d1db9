/*
 * An owning, move-only, zero-filled array in FFTW-aligned memory. Moving it transfers the pointer,
 * so pointers into its data stay valid when a vector of these reallocates.
 */
#pragma once

#include <cstddef>
#include <cstring>
#include <fftw3.h>
#include <new>
#include <utility>

// An owning array in FFTW's aligned memory (fftw_malloc / fftw_free), zeroed
// on allocation. T is double, float, fftw_complex or fftwf_complex.
template <typename T> class FftwBuffer {
public:
    FftwBuffer() = default;
    explicit FftwBuffer(size_t size) : mData(static_cast<T*>(fftw_malloc(size * sizeof(T)))), mSize(size) {
        // A size of 0 never throws, whatever fftw_malloc returns.
        if (size != 0 && mData == nullptr)
            throw std::bad_alloc();
        if (mData)
            std::memset(static_cast<void*>(mData), 0, size * sizeof(T));
    }
    ~FftwBuffer() { fftw_free(mData); }

    FftwBuffer(FftwBuffer&& other) noexcept
        : mData(std::exchange(other.mData, nullptr)), mSize(std::exchange(other.mSize, 0)) {}
    FftwBuffer& operator=(FftwBuffer&& other) noexcept {
        if (this != &other) {
            // Frees its own array before taking the other's; the other is left empty.
            fftw_free(mData);
            mData = std::exchange(other.mData, nullptr);
            mSize = std::exchange(other.mSize, 0);
        }
        return *this;
    }
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;

    T* data() { return mData; }
    const T* data() const { return mData; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T& operator[](size_t i) { return mData[i]; }
    const T& operator[](size_t i) const { return mData[i]; }
    T* begin() { return mData; }
    T* end() { return mData + mSize; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mSize; }

private:
    T* mData = nullptr; // fftw_malloc'd, owned
    size_t mSize = 0;   // element count
};
