#include "context/choice.hpp"

#include <cstdlib>

namespace tessomat {

namespace {

bool empty(const char *value) { return value == nullptr || *value == '\0'; }

// A device number: decimal digits only, small enough for an int.
bool parse_device(const std::string &text, int &device) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    device = std::stoi(text);
    return true;
}

}  // namespace

ContextChoice parse_context_choice(const char *context, const char *device) {
    ContextChoice choice;
    if (!empty(context)) {
        const std::string name = context;
        choice.setting = "TESSOMAT_CONTEXT=" + name;
        if (name == "device")
            choice.provider = Provider::kDevice;
        else if (name == "surfaceless")
            choice.provider = Provider::kSurfaceless;
        else if (name == "window")
            choice.provider = Provider::kWindow;
        else if (name != "auto")
            choice.error = "TESSOMAT_CONTEXT must be device, surfaceless, window or auto, not '" +
                           name + "'";
        if (name == "auto")
            choice.setting.clear();
    }
    if (!choice.error.empty() || empty(device))
        return choice;
    const std::string text = device;
    if (!parse_device(text, choice.device)) {
        choice.error = "TESSOMAT_EGL_DEVICE must be a device number (0, 1, ...), not '" + text + "'";
        return choice;
    }
    const std::string asked = "TESSOMAT_EGL_DEVICE=" + text;
    if (choice.provider == Provider::kSurfaceless || choice.provider == Provider::kWindow) {
        choice.error = asked + " picks an EGL device, which " + choice.setting + " does not use";
        return choice;
    }
    choice.provider = Provider::kDevice;
    choice.setting = choice.setting.empty() ? asked : choice.setting + " " + asked;
    return choice;
}

ContextChoice context_choice_from_environment() {
    return parse_context_choice(std::getenv("TESSOMAT_CONTEXT"), std::getenv("TESSOMAT_EGL_DEVICE"));
}

}  // namespace tessomat
