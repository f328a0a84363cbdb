#include "platform/com/class_registry.h"

// The editing-services classes (timeline, property setter) join the built-in table here.
void RegisterDesClasses() {}
