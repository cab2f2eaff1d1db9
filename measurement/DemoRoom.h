#pragma once

#include <vector>

// Impulse response of our demo room at 48 kHz, peak 1.0: a loudspeaker with
// a high-pass near 40 Hz and a gentle treble tilt, two bass room modes, the
// floor, ceiling and wall reflections and a short reverberant tail (RT60
// 0.25 s, cut off after 0.3 s, long before the sweep's next period). Always
// the same.
std::vector<double> DemoRoomImpulseResponse();
