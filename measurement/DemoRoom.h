#pragma once

#include <vector>

// Impulse response of one loudspeaker of our demo living room, peak 1.0, at
// sampleRate: the microphone 2 m away, a woofer rolling off below 45 Hz, a
// gentle treble tilt, two bass room modes, the floor, ceiling and wall
// reflections, and a diffuse tail with a reverberation time of 0.45 s (longer
// in the bass, shorter in the treble) carrying about four times the direct
// sound's energy, as at that distance in a furnished room. Channel 0 is the
// left loudspeaker, 1 the right one (other modes and reflections); always the
// same for the same arguments.
std::vector<double> DemoRoomImpulseResponse(int channel = 0, double sampleRate = 48000.0);
