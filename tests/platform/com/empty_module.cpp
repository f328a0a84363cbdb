// A shared library that is no COM server: it exports none of the module entry points.
#include "platform/com/types.h"

ZT_EXPORT int ZtEmptyModuleMarker() {
    return 1;
}
