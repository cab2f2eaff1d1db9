#include "audio/platform/AudioSystem.h"

#include "audio/platform/pulse/PulseAudioSystem.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"

#include <cstdlib>
#include <cstring>

std::unique_ptr<AudioSystem> AudioSystem::create(std::string* error) {
    const char* backend = std::getenv("ROOMFIT_AUDIO");
    if (!backend || !*backend || std::strcmp(backend, "pulse") == 0)
        return std::make_unique<PulseAudioSystem>();
    if (std::strcmp(backend, "virtual") == 0) {
        auto system = VirtualAudioSystem::createWithDefaultDevices();
        // Tests and demos may run the virtual clock faster than real time.
        if (const char* speed = std::getenv("ROOMFIT_VIRTUAL_SPEED"))
            system->setSpeed(std::strtod(speed, nullptr));
        // Tests of what the user is told when a recording has gaps.
        if (const char* every = std::getenv("ROOMFIT_VIRTUAL_DROP_EVERY"))
            system->setCaptureDropInterval(uint32_t(std::strtoul(every, nullptr, 10)));
        return system;
    }
    if (error)
        *error = std::string("ROOMFIT_AUDIO must be \"pulse\" or \"virtual\", not \"") + backend + "\"";
    return nullptr;
}
