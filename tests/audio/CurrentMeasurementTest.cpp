/*
 * Checks SelectCurrentMeasurement on lists of fakes that only report whether they are complete:
 * the newest counts when complete, otherwise the one before it, and an empty list or a single
 * incomplete entry gives null.
 */
#include "audio/CurrentMeasurement.h"

#include <gtest/gtest.h>

namespace {

struct FakeMeasurement {
    bool complete;
    bool isMeasurementComplete() const { return complete; }
};

// Each fake lives behind a unique_ptr, so the selector returns a pointer that can be compared with
// the list's own entries.
std::vector<std::unique_ptr<FakeMeasurement>> Measurements(std::initializer_list<bool> completes) {
    std::vector<std::unique_ptr<FakeMeasurement>> list;
    for (bool complete : completes)
        list.push_back(std::make_unique<FakeMeasurement>(FakeMeasurement{complete}));
    return list;
}

TEST(CurrentMeasurement, NewestWhenCompleteOtherwiseTheOneBefore) {
    const struct {
        std::initializer_list<bool> completes;
        int expectedIndex; // -1: none
    } cases[] = {
        {{}, -1},
        {{false}, -1},
        {{true}, 0},
        {{true, false}, 0},
        {{false, false}, 0}, // not complete, callers check
        {{true, true}, 1},
        {{true, true, false}, 1},
        {{false, true, false}, 1},
    };
    for (const auto& c : cases) {
        const auto list = Measurements(c.completes);
        // An index of -1 means the selector must return nullptr.
        const FakeMeasurement* expected = c.expectedIndex < 0 ? nullptr : list[size_t(c.expectedIndex)].get();
        EXPECT_EQ(SelectCurrentMeasurement(list), expected) << "case with " << list.size() << " measurements";
    }
}

} // namespace
