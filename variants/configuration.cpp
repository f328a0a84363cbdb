/*
 * Finds a configuration row by internal name by scanning the table in order; the first match wins.
 */
#include "variants/configuration.h"

#include "variants/configuration_table.inc"

const Configuration* FindConfiguration(std::string_view internalName) {
    for (const Configuration& c : kConfigurations) {
        if (internalName == c.internalName) {
            return &c;
        }
    }
    return nullptr;
}
