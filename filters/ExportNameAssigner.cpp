/*
 * Gives each measurement of one export a distinct file name, keeping the bare name the first time.
 * Repeated names get a "(k)" suffix, with the stem cut so that name and suffix fit the byte limit.
 */
#include "filters/ExportNameAssigner.h"

#include "core/Utf8Prefix.h"
#include "filters/FilterPaths.h"

std::string ExportNameAssigner::Assign(const std::string& name) {
    auto [asked, first] = mAsked.try_emplace(name, 1);
    if (first && mTaken.insert(name).second)
        return name;
    for (;;) {
        // Counting goes on from the last k used for this name. A second "Left" tries "Left(2)",
        // and if the user's own "Left(2)" took that, it goes on to "Left(3)".
        std::string candidate = Suffixed(name, ++asked->second);
        if (mTaken.insert(candidate).second)
            return candidate;
    }
}

std::string ExportNameAssigner::Suffixed(const std::string& name, int count) const {
    const size_t suffixBytes = DuplicateMeasurementName("", count).size();
    const size_t room = mMaxBytes > suffixBytes ? mMaxBytes - suffixBytes : 0;
    return DuplicateMeasurementName(std::string_view(name).substr(0, Utf8PrefixLength(name, room)), count);
}
