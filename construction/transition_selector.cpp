/*
 * Decides, for each boundary between consecutive cuts, whether a transition is used, which
 * prototype it is and how long it lasts. Prepare caches the music, the video and every item's
 * slices. AssignTransitions then reads the music level and tempo at each pair, turns the name and
 * duration curves into a length in beats and then seconds, and picks from the pool in a cycling,
 * optionally shuffled order or among prototypes of the chosen name. A similar-looking jump cut
 * gets a short fade instead. The length is capped by the two cut lengths and by the footage around
 * each moving piece, and then the pieces are widened and the cuts overlapped by half of it on each
 * side. The pool and curves must be set, and Prepare called, before AssignTransitions.
 */
#include "construction/transition_selector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "platform/win32/crt.h"
#include "timeline/trans_param.h"

namespace constr {

// kCutName keys a null prototype in the name index, and as a name-curve value it means no
// transition; kTransitionName lets any pool entry play in order.
const std::string kCutName = "CUT";
const std::string kTransitionName = "TRANSITION";

namespace {

// A jump cut is softened by a fade this long (seconds).
constexpr float kJumpCutFade = 0.4f;
// Signatures closer than this (sum of absolute differences) look alike.
constexpr uint32_t kJumpCutDistance = 500;
// A widened piece stays this far (seconds) from the ends of its section of footage.
constexpr float kSectionMargin = 0.1f;

// A new fade is made each time: for an empty pool, for a name with no prototypes, and once per
// AssignTransitions call for jump cuts.
TransitionPrototype NewFade() {
    return std::make_shared<destl::TransParam>(destl::TRANS_FADE);
}

// The first boundary at or after t (with a millisecond's tolerance); fallback when there is none.
float NextBoundary(const std::vector<float>& bounds, float t, float fallback) {
    for (float b : bounds) {
        // The tolerance lets a boundary up to 0.001 s before t count; for example, t = 5.0 accepts
        // 4.9995.
        if (b >= t - 0.001f) {
            return b;
        }
    }
    return fallback;
}

// The last boundary at or before t; fallback when there is none.
float PrevBoundary(const std::vector<float>& bounds, float t, float fallback) {
    float found = fallback;
    bool any = false;
    // Scans the whole list and keeps the last match in list order.
    for (float b : bounds) {
        if (b <= t) {
            found = b;
            any = true;
        }
    }
    return any ? found : fallback;
}

// The first boundary after t; none lies ahead when there is none.
float BoundaryAfter(const std::vector<float>& bounds, float t) {
    for (float b : bounds) {
        if (b > t) {
            return b;
        }
    }
    // FLT_MAX means no boundary lies ahead, so any slice start compares below it.
    return FLT_MAX;
}

// The last slice ending by t; the first slice when none does.
SliceRef SliceEndingBy(std::vector<SliceRef> slices, float t) {
    for (size_t i = slices.size(); i-- > 0;) {
        if (slices[i].GetEnd() <= t) {
            return slices[i];
        }
    }
    // Callers pass lists from SlicesOf, which never returns an empty one, so front() and back()
    // have an element.
    return slices.front();
}

// The first slice starting after t; the last slice when none does.
SliceRef SliceStartingAfter(std::vector<SliceRef> slices, float t) {
    for (SliceRef& s : slices) {
        if (s.GetStart() > t) {
            return s;
        }
    }
    return slices.back();
}

// -1 when the last slice starts before t; else the start of the first slice starting at or after t.
float FirstSliceStartFrom(std::vector<SliceRef> slices, float t) {
    if (slices.back().GetStart() < t) {
        return -1.0f;
    }
    for (SliceRef& s : slices) {
        const float start = s.GetStart();
        if (start >= t) {
            return start;
        }
    }
    return -1.0f;
}

// Source seconds per timeline second of a piece on its cut; 0 when it cannot be told.
float SourceRate(const CutSegment& piece, const CutSegment& cut) {
    // For example, 4 s of source on a 2 s cut gives 2; a zero-length cut gives inf or NaN, which
    // becomes 0.
    const float r = piece.Duration() / cut.Duration();
    return r > 0.0f && std::isfinite(r) ? r : 0.0f;
}

} // namespace

TransitionSelector::~TransitionSelector() = default;

void TransitionSelector::AddTransitions(const TransitionPrototype* prototypes, int count) {
    for (int i = 0; i < count; ++i) {
        AddTransition(prototypes[i]);
    }
}

void TransitionSelector::AddTransition(const TransitionPrototype& prototype) {
    pool_.push_back(prototype);
    // A null prototype is indexed under kCutName; the multimap keeps every prototype sharing a
    // name.
    nameIndex_.emplace(prototype ? prototype->GetName() : kCutName, prototype);
}

void TransitionSelector::SetNameCurve(const CurvePoint<const char*>* points, int count) {
    for (int i = 0; i < count; ++i) {
        // AddPoint rejects repeated keys and NaN keys, so the first value for a key wins.
        nameCurve_.AddPoint(points[i].key, points[i].value);
    }
}

void TransitionSelector::SetDurationCurve(const CurvePoint<float>* points, int count) {
    for (int i = 0; i < count; ++i) {
        durationCurve_.AddPoint(points[i].key, points[i].value);
    }
}

void TransitionSelector::Prepare(MusicDataRef music, VideoDataRef video) {
    music_ = std::move(music);
    video_ = std::move(video);
    const int items = std::max(0, video_.GetItemCount());
    // One slice list per host item; a non-video item gets a single default slice.
    slices_.assign(static_cast<size_t>(items), {});
    for (int i = 0; i < items; ++i) {
        if (video_.IsVideo(i)) {
            video_.SelectItem(i);
            slices_[static_cast<size_t>(i)] = video_.GetSlices();
        } else {
            slices_[static_cast<size_t>(i)] = {SliceRef()};
        }
    }
}

const std::vector<SliceRef>* TransitionSelector::SlicesOf(int item) const {
    if (item < 0 || static_cast<size_t>(item) >= slices_.size() ||
        slices_[static_cast<size_t>(item)].empty()) {
        return nullptr;
    }
    return &slices_[static_cast<size_t>(item)];
}

void TransitionSelector::AssignTransitions(std::vector<CutSegment>& cuts, std::vector<CutSegment>& pieces,
                                           std::vector<TransitionPrototype>& transitions) {
    if (pieces.size() != cuts.size()) {
        throw std::invalid_argument("one source piece per cut");
    }
    const size_t m = pool_.size();
    // The play order restarts as the identity on every call, and counter_ = 0 makes the first pick
    // of a cycle reshuffle when shuffle_ is set.
    playOrder_.resize(m);
    for (size_t i = 0; i < m; ++i) {
        playOrder_[i] = static_cast<int32_t>(i);
    }
    counter_ = 0;
    if (cuts.empty()) {
        return;
    }
    const TransitionPrototype jumpCutFade = NewFade();
    // Both curves span from the first cut's start to the last cut's end.
    TimedDataRef levels = music_.GetLevelCurve(cuts.front().start, cuts.back().end);
    TimedDataRef tempo = music_.GetTempoCurve(cuts.front().start, cuts.back().end);

    CutSegment prev = cuts[0];
    for (size_t j = 1; j < cuts.size(); ++j) {
        const float a = prev.Duration();
        const float b = cuts[j].Duration();
        const float t = prev.start;
        // Level and tempo are read at the start of the earlier cut of the pair, not at the
        // boundary between them.
        const float level = levels.ValueAt(t);
        tempo_ = tempo.ValueAt(t);
        float d = BeatDuration(level, a, b);

        TransitionPrototype chosen;
        // A zero length means a cut or no tempo; no pick is made then, so the play order does not
        // advance.
        if (d != 0.0f) {
            chosen = PickTransition();
        }
        // Nothing was chosen, either from a zero length or because the name was CUT: only a jump
        // cut gets a transition, the fixed fade.
        if (!chosen) {
            if (LooksLikeJumpCut(pieces, j - 1)) {
                chosen = jumpCutFade;
                d = kJumpCutFade;
            } else {
                d = 0.0f;
            }
        }
        // For example, cuts of 1 s and 3 s allow at most 0.8 s.
        d = std::min(d, 0.8f * std::min(a, b));
        // Moving pictures can overlap only by the footage they have around them.
        for (size_t k : {j, j - 1}) {
            const CutSegment& piece = pieces[k];
            if (piece.isStill) {
                continue;
            }
            const float room = SourceRoom(piece);
            const float s = piece.Duration();
            const float r = SourceRate(piece, cuts[k]);
            // Spare footage in timeline seconds beyond the piece within its section; it is doubled
            // because each side uses half. For example, room 6, piece 4, rate 2 gives spare 1 and
            // d <= 2.
            const float spare = r > 0.0f ? std::max(0.0f, (room - s) / r) : 0.0f;
            d = std::min(d, 2.0f * spare);
        }
        // prev is copied before cuts[j].start moves below, so the next pair's durations and time
        // use the cut as it was before overlapping.
        prev = cuts[j];

        // Exactly one entry, possibly null, is appended per boundary: cuts.size() - 1 in all,
        // after whatever transitions already held.
        if (d > 0.05f && chosen) {
            const float h = d * 0.5f;
            for (size_t k : {j - 1, j}) {
                if (!pieces[k].isStill) {
                    // The later piece grows at its start and the earlier one at its end, each by h
                    // timeline seconds at its own source rate.
                    WidenSource(pieces[k], SourceRate(pieces[k], cuts[k]), h, k == j);
                }
            }
            // The cuts now overlap by h + h = d.
            cuts[j - 1].end += h;
            cuts[j].start -= h;
            transitions.push_back(chosen);
        } else {
            transitions.push_back(nullptr);
        }
    }
}

float TransitionSelector::BeatDuration(float level, float a, float b) {
    // No beat can be reckoned without a tempo: a hard cut.
    if (!(tempo_ > 0.0f) || !std::isfinite(tempo_)) {
        return 0.0f;
    }
    // The factor 1/60 turns seconds into beats at tempo_ per minute, and the return turns beats
    // back into seconds. For example, at tempo 120 a 2 s cut is 4 beats, and 0.5 beats comes back
    // as 0.25 s.
    const float perSecond = 0.016666668f;
    const float beats = ChooseNameAndDuration(level, a * tempo_ * perSecond, b * tempo_ * perSecond);
    return beats * 60.0f / tempo_;
}

float TransitionSelector::ChooseNameAndDuration(float level, float aBeats, float bBeats) {
    // An empty name curve leaves the default, which lets the whole pool play.
    std::string name = kTransitionName;
    nameCurve_.Lookup(level, name);
    float result = 0.0f;
    // Both cuts must be longer than minShotLength_ in beats; an empty duration curve gives 1 beat
    // before scaling.
    if (name != kCutName && aBeats > minShotLength_ && bBeats > minShotLength_) {
        float v = 1.0f;
        durationCurve_.Lookup(level, v);
        result = v * durationScale_;
    }
    // Stored for PickTransition, which reads it right after this call.
    currentName_ = name;
    return result;
}

TransitionPrototype TransitionSelector::PickTransition() {
    const size_t m = pool_.size();
    // An empty pool yields a fade even when the name is CUT, since this check comes first.
    if (m == 0) {
        return NewFade();
    }
    if (currentName_ == kCutName) {
        return nullptr;
    }
    if (shuffle_ && counter_ == 0) {
        const int32_t last = playOrder_.back();
        // Each position from 1 up is swapped with a random position below it.
        for (size_t i = 1; i < m; ++i) {
            const size_t r = static_cast<size_t>(CrtRand());
            std::swap(playOrder_[i], playOrder_[r % i]);
        }
        // No pool position plays twice across the seam of two cycles.
        if (playOrder_.front() == last) {
            std::swap(playOrder_.front(), playOrder_.back());
        }
    }
    const int32_t p = playOrder_[static_cast<size_t>(counter_) % m];
    // The counter advances on every pick, including named ones, and wraps at the pool size.
    counter_ = static_cast<int32_t>((static_cast<size_t>(counter_) + 1) % m);
    if (currentName_ == kTransitionName) {
        return pool_[static_cast<size_t>(p)];
    }
    std::vector<TransitionPrototype> named;
    auto range = nameIndex_.equal_range(currentName_);
    for (auto it = range.first; it != range.second; ++it) {
        named.push_back(it->second);
    }
    if (named.empty()) {
        return NewFade();
    }
    // Indexed with the already advanced counter; for example, counter 3 with two named prototypes
    // gives index 1.
    return named[static_cast<size_t>(counter_) % named.size()];
}

bool TransitionSelector::LooksLikeJumpCut(const std::vector<CutSegment>& pieces, size_t i) {
    const CutSegment& first = pieces[i];
    const CutSegment& second = pieces[i + 1];
    // Only two moving pieces from the same item can form a jump cut.
    if (first.isStill || second.isStill || first.mediaIndex != second.mediaIndex) {
        return false;
    }
    const std::vector<SliceRef>* slices = SlicesOf(first.mediaIndex);
    if (slices == nullptr) {
        return false;
    }
    SliceRef a = SliceEndingBy(*slices, first.end);
    const float nextBoundary = BoundaryAfter(BuildBoundaries(first.mediaIndex), second.start);
    const float s = FirstSliceStartFrom(*slices, second.start);
    // The compared slice after the join is the first one starting after the second piece's start,
    // if one starts before the next boundary; otherwise it is the slice ending by that start.
    SliceRef b = (s == -1.0f || s >= nextBoundary) ? SliceEndingBy(*slices, second.start)
                                                   : SliceStartingAfter(*slices, second.start);
    const std::vector<SHORT> sigA = a.GetShortList();
    const std::vector<SHORT> sigB = b.GetShortList();
    // Signatures of unequal length are compared as far as both go.
    const size_t n = std::min(sigA.size(), sigB.size());
    uint32_t sum = 0;
    // Values are read as unsigned 16-bit, and the sum stops growing once it reaches the limit.
    for (size_t k = 0; k < n && sum < kJumpCutDistance; ++k) {
        sum += static_cast<uint32_t>(std::abs(static_cast<int>(static_cast<uint16_t>(sigB[k])) -
                                              static_cast<int>(static_cast<uint16_t>(sigA[k]))));
    }
    return sum < kJumpCutDistance;
}

std::vector<float> TransitionSelector::BuildBoundaries(int item) {
    std::vector<float> bounds;
    // An unknown item has no boundaries, so the boundary lookups fall back to the piece's own ends
    // and it has no spare footage.
    if (item < 0 || item >= video_.GetItemCount()) {
        return bounds;
    }
    video_.SelectItem(item);
    const std::vector<float> shots = video_.GetShotBoundaries();
    // Each usable range contributes its two ends plus the shot boundaries strictly inside it.
    for (const FloatPair& range : video_.GetUsableRanges()) {
        bounds.push_back(range.first);
        for (float s : shots) {
            if (s > range.first && s < range.second) {
                bounds.push_back(s);
            }
        }
        bounds.push_back(range.second);
    }
    return bounds;
}

float TransitionSelector::SourceRoom(const CutSegment& piece) {
    // Without boundaries around it a piece has no room beyond itself.
    const std::vector<float> bounds = BuildBoundaries(piece.mediaIndex);
    // For example, bounds {0, 3, 10} and a piece 4..6 give 10 - 3 = 7.
    return NextBoundary(bounds, piece.end, piece.end) - PrevBoundary(bounds, piece.start, piece.start);
}

void TransitionSelector::WidenSource(CutSegment& piece, float r, float h, bool second) {
    const std::vector<float> bounds = BuildBoundaries(piece.mediaIndex);
    const float lo = PrevBoundary(bounds, piece.start, piece.start);
    const float hi = NextBoundary(bounds, piece.end, piece.end);
    // The piece gains r * h source seconds.
    const float length = piece.Duration() + r * h;
    CutSegment widened = piece;
    if (second) {
        // The second piece grows backwards from its end and the first forwards from its start,
        // each kept kSectionMargin inside its section. For example, a first piece 4..6 with r = 1,
        // h = 0.5, lo 3 and hi 10 becomes 4..6.5.
        widened.start = std::max(widened.end - length, lo + kSectionMargin);
        widened.end = std::min(widened.start + length, hi - kSectionMargin);
    } else {
        widened.end = std::min(widened.start + length, hi - kSectionMargin);
        widened.start = std::max(widened.end - length, lo + kSectionMargin);
    }
    // A section too short for the margins leaves the piece as it was.
    if (widened.end >= widened.start) {
        piece = widened;
    }
}

} // namespace constr
