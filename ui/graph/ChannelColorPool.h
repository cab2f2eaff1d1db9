#pragma once

#include "audio/MacChannel.h"

#include <array>
#include <optional>
#include <vector>

// The eight channel colours, handed out from the front and given back to the
// front, so that a channel measured again after clearing gets its colour back.
class ChannelColorPool {
public:
    static constexpr size_t kSize = 8;
    // In the order they are handed out.
    static const std::array<ChannelColor, kSize>& defaultColors();

    ChannelColorPool() { createChannelColors(); }

    // All eight, in the order above.
    void createChannelColors();
    // The first colour of the pool, which leaves it; nothing when it is empty.
    std::optional<ChannelColor> takeColor();
    // A channel without a colour takes the first one of the pool.
    void setChannelColor(MacChannel& channel);
    // The channel's colour goes back to the front of the pool and the channel has none.
    void retreiveColorFromChannel(MacChannel& channel);

    const std::vector<ChannelColor>& colors() const { return mChannelColors; }

private:
    std::vector<ChannelColor> mChannelColors;
};
