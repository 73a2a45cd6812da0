// The providers of an off-screen context, tried in order by OffscreenContext.
// Each returns nullptr and appends its reason to `problem` when it cannot
// make a context; a returned context is current on the calling thread.
#pragma once

#include <memory>
#include <string>

#include "context/offscreen.hpp"

namespace tessomat {

enum class EglPlatform { kDevice, kSurfaceless };

std::unique_ptr<OffscreenContext> make_egl_context(EglPlatform platform, std::string &problem);
std::unique_ptr<OffscreenContext> make_hidden_window_context(std::string &problem);

}  // namespace tessomat
