#pragma once

#include <string>

// Texts of the user interface by key, in the current language.
class TextLookup {
public:
    virtual ~TextLookup() = default;
    // The key itself when the text is unknown.
    virtual std::string getStringForKey(const std::string& key) const = 0;
};
