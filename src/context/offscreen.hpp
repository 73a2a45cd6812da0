// The process's off-screen GL context, for computing without a window.  It is
// made at first use and lives as long as the process, with the GPU resources
// every computation shares.  Tried in order:
//   1. EGL on its device platform: a GPU with no display server;
//   2. EGL on Mesa's surfaceless platform: software rendering, no X server;
//   3. a hidden GLFW window, when a display is reachable.
// TESSOMAT_CONTEXT and TESSOMAT_EGL_DEVICE, read when the context is made,
// name one provider (and device) instead (context/choice.hpp).
#pragma once

#include <memory>
#include <string>

#include "engine/shared.hpp"
#include "gl/gl.hpp"

namespace tessomat {

struct ContextInfo {
    std::string platform;  // "EGL device", "EGL surfaceless" or "GLFW hidden window"
    int device = -1;       // the EGL device's number on the device platform, else -1
    std::string vendor;
    std::string renderer;
    std::string version;
};

class OffscreenContext {
public:
    // The process's context, made on the first call; nullptr when none can be
    // had, with the reasons in `problem`.  The caller holds gpu_mutex().
    static OffscreenContext *get(std::string &problem);

    // Makes the context current on the calling thread (and the GL functions
    // loaded for it), or releases it.  The caller holds gpu_mutex().
    bool make_current();
    void release();

    const ContextInfo &info() const { return info_; }
    const SharedResources &shared();  // the context must be current

    virtual ~OffscreenContext() = default;

protected:
    OffscreenContext() = default;
    virtual bool bind() = 0;
    virtual void unbind() = 0;
    virtual GLADloadfunc loader() const = 0;

    ContextInfo info_;

private:
    std::unique_ptr<SharedResources> shared_;
};

}  // namespace tessomat
