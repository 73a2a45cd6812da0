// Which provider makes the process's off-screen context: the automatic order,
// or the one the environment asks for.
//   TESSOMAT_CONTEXT=device|surfaceless|window  only that provider;
//   TESSOMAT_EGL_DEVICE=N                       the N-th EGL device, software
//                                               devices included (implies device).
// A provider that is asked for and cannot be had is an error, never a reason to
// try another.
#pragma once

#include <string>

namespace tessomat {

enum class Provider { kAutomatic, kDevice, kSurfaceless, kWindow };

struct ContextChoice {
    Provider provider = Provider::kAutomatic;
    int device = -1;      // the EGL device asked for; -1 for the first hardware one
    std::string setting;  // the variables that made the choice, for messages
    std::string error;    // why the settings cannot be followed; empty when they can
};

// The choice from the two variables' values (nullptr: not set).
ContextChoice parse_context_choice(const char *context, const char *device);

// The choice from the process's environment.
ContextChoice context_choice_from_environment();

}  // namespace tessomat
