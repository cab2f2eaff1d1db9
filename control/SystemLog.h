#pragma once

#include <functional>
#include <string>

// Writes one printf-style line to the system log under the ident "roomfit"
// (and to stderr as well when ROOMFIT_LOG_STDERR is set). Not for real-time threads.
void SystemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every logged line is also handed to the observer (tests watch the texts);
// an empty function removes it. Called on the logging thread.
void SetSystemLogObserver(std::function<void(const std::string& line)> observer);
