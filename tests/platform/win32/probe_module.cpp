// A module for the module-path tests: one exported function whose address lies inside it.
extern "C" __attribute__((visibility("default"))) int ZtProbeFunction() {
    return 42;
}
