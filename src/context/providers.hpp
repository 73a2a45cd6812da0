// The providers of an off-screen context, tried in order by OffscreenContext
// (or the one the environment asks for, see context/choice.hpp).
// Each returns nullptr and appends its reason to `problem` when it cannot
// make a context; a returned context is current on the calling thread.
#pragma once

#include <memory>
#include <string>

#include "context/offscreen.hpp"

namespace tessomat {

enum class EglPlatform { kDevice, kSurfaceless };

// `device_index` picks an EGL device (software ones included); -1 takes the
// first hardware device.  Ignored on the surfaceless platform.
std::unique_ptr<OffscreenContext> make_egl_context(EglPlatform platform, int device_index,
                                                   std::string &problem);
std::unique_ptr<OffscreenContext> make_hidden_window_context(std::string &problem);

}  // namespace tessomat
