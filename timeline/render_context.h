// What every render operation hands down the walk, unchanged during one render.
#pragma once

#include <cstdint>

namespace destl {

struct RenderContext {
    int32_t preview;  // 1 when rendering for preview, else 0
    int32_t keyFrame; // the timeline's key-frame setting; -1 when previewing
};

} // namespace destl
