/*
 * Maps a text key to its fixed English text, and hands an unknown key back unchanged so a caller
 * always has something to show.
 */
#include "engine/EnglishTexts.h"

#include <map>

std::string EnglishTexts::getStringForKey(const std::string& key) const {
    // Built once, on the first call; the "%1" placeholder is kept in the text exactly as written.
    static const std::map<std::string, std::string> texts = {
        {"MEASUREMENT_ERROR_FILTER_FILES_NOT_CREATED",
         "The filter files could not be created. Please choose an empty folder, or the folder of an earlier "
         "export, where you may write."},
        {"GENERAL_ERROR", "An unexpected error occurred. Please try again."},
        {"MEASUREMENT_ERROR_RECORDING_INTERRUPTED",
         "the recording was interrupted %1 times; close other programs and measure again"},
    };
    const auto found = texts.find(key);
    return found == texts.end() ? key : found->second;
}
