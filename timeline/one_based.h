// The timeline objects number their parts from 1, as their callers do.
#pragma once

namespace destl {

// Copies part i (counting from 1) to dest; false, dest untouched, when there is no such part.
template <class Parts, class T> bool CopyOneBased(const Parts& parts, unsigned i, T& dest) {
    if (i == 0 || i > parts.size()) {
        return false;
    }
    dest = parts[i - 1];
    return true;
}

} // namespace destl
