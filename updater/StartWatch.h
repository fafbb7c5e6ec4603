// Watching a program that has just been updated until it has proved to start: it has registered its
// window, or it still runs (or has ended well) when the time is up. A program that ends with a failure
// code or crashes before either has failed, and its previous version is to be put back; one ended by a
// signal from outside (killed, the session ending) has not failed.
#pragma once

#include "common/os/Process.h"

#include <chrono>
#include <functional>

namespace qiwu::updater {

enum class StartOutcome { Started, Failed };

// Polls the program and registered() until the outcome is known or limit has passed.
StartOutcome watchStart(os::WatchedProgram& program, const std::function<bool()>& registered,
                        std::chrono::milliseconds limit);

} // namespace qiwu::updater
