#pragma once

#include "engine/TextLookup.h"

// The English texts of the keys the Engine shows, until the language files
// take over.
class EnglishTexts : public TextLookup {
public:
    std::string getStringForKey(const std::string& key) const override;
};
