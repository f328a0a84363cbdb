// A shuffle in which no element moves further than a given distance from its first position.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/win32/crt.h"

namespace constr {

// Over the positions [first, last]: each position i in turn swaps with a position j drawn from the C
// runtime generator among those where both elements would stay within d of their first positions
// (i itself always qualifies). Nothing happens unless last > first and d > 0.
template <class T> void BoundedShuffle(std::vector<T>& list, int64_t d, int64_t first, int64_t last) {
    if (last <= first || d <= 0 || first < 0 || last >= static_cast<int64_t>(list.size())) {
        return;
    }
    std::vector<int64_t> home(list.size());
    for (size_t k = 0; k < home.size(); ++k) {
        home[k] = static_cast<int64_t>(k);
    }
    std::vector<int64_t> candidates;
    for (int64_t i = first; i <= last; ++i) {
        candidates.clear();
        // |home(i) - j| <= d bounds the scan; the candidates stay in ascending order.
        int64_t from = std::max(first, home[i] - d);
        int64_t to = std::min(last, home[i] + d);
        for (int64_t j = from; j <= to; ++j) {
            if (std::llabs(home[j] - i) <= d) {
                candidates.push_back(j);
            }
        }
        if (candidates.empty()) {
            continue;
        }
        int64_t j = candidates[static_cast<unsigned>(CrtRand()) % candidates.size()];
        std::swap(list[i], list[j]);
        std::swap(home[i], home[j]);
    }
}

} // namespace constr
