#pragma once

#include <cstdint>
#include <vector>

// Impulse response of our demo room at 48 kHz, peak 1.0: a loudspeaker with
// a high-pass near 40 Hz and a gentle treble tilt, two bass room modes, the
// floor, ceiling and wall reflections and a short reverberant tail (RT60
// about 0.35 s, cut off after 0.3 s). Always the same.
std::vector<double> DemoRoomImpulseResponse();
