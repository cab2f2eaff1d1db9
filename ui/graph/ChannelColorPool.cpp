/*
 * Keeps a pool of opaque channel colours that is used front first: a channel without a colour
 * takes the pool's first one, and a colour retrieved from a channel goes back to the front, so it
 * is handed out next. createChannelColors refills the pool with the default colours.
 */
#include "ui/graph/ChannelColorPool.h"

namespace {

constexpr ChannelColor Opaque(double red, double green, double blue) {
    // Scales each component to 0..255 and rounds half up, so 0.5 gives 128; alpha 0xFF fills the
    // top byte, then red, green and blue, so Opaque(1.0, 0.5, 0.0) is 0xFFFF8000.
    const auto byte = [](double v) { return ChannelColor(v * 255.0 + 0.5); };
    return 0xFF000000u | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

} // namespace

const std::array<ChannelColor, ChannelColorPool::kSize>& ChannelColorPool::defaultColors() {
    static constexpr std::array<ChannelColor, kSize> colors = {
        Opaque(1.0, 0.5, 0.0), Opaque(1.0, 1.0, 0.1), Opaque(0.2, 0.9, 0.2), Opaque(0.9, 0.1, 0.9),
        Opaque(1.0, 0.1, 0.1), Opaque(0.1, 0.9, 0.9), Opaque(0.3, 0.4, 0.8), Opaque(0.6, 0.6, 0.6),
    };
    return colors;
}

void ChannelColorPool::createChannelColors() {
    mChannelColors.assign(defaultColors().begin(), defaultColors().end());
}

std::optional<ChannelColor> ChannelColorPool::takeColor() {
    if (mChannelColors.empty())
        return std::nullopt;
    const ChannelColor color = mChannelColors.front();
    mChannelColors.erase(mChannelColors.begin());
    return color;
}

void ChannelColorPool::setChannelColor(MacChannel& channel) {
    // A channel that already has a colour keeps it, and an empty pool leaves the channel without
    // one.
    if (!channel.color() && !mChannelColors.empty())
        channel.setColor(takeColor());
}

void ChannelColorPool::retreiveColorFromChannel(MacChannel& channel) {
    if (const auto color = channel.color())
        mChannelColors.insert(mChannelColors.begin(), *color);
    // The channel always ends with no colour; when it had none, nothing enters the pool.
    channel.setColor(std::nullopt);
}
