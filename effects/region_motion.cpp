#include "effects/region_motion.h"

#include <algorithm>
#include <cmath>

#include "platform/win32/crt.h"

namespace effects {

namespace {

constexpr float k4to3 = 1.3333334f;
constexpr float k3to4 = 0.75f;

// Moves lo down by d and hi up by d; where lo would leave the picture it stays at 0 and hi moves by
// 2 d instead. hi stays inside the picture.
void Widen(float& lo, float& hi, float d) {
    lo = lo - d;
    float step = d;
    if (lo < 0.0f) {
        lo = 0.0f;
        step = 2.0f * d;
    }
    hi = hi + step;
    if (hi > 1.0f) {
        hi = 1.0f;
    }
}

float Thousandths(float v) {
    return std::trunc(v * 1000.0f) * 0.001f;
}

PictureRect Moved(PictureRect r, float dx, float dy) {
    r.left = r.left + dx;
    r.right = r.right + dx;
    r.top = r.top + dy;
    r.bottom = r.bottom + dy;
    return r;
}

// Start and end: the first when the draw is odd, the second otherwise.
std::vector<PictureRect> ByDraw(int draw, const PictureRect& oddStart, const PictureRect& evenStart) {
    if (draw % 2 == 1) {
        return {oddStart, evenStart};
    }
    return {evenStart, oddStart};
}

std::vector<PictureRect> KeptInside(std::vector<PictureRect> motion) {
    for (PictureRect& r : motion) {
        KeepRectInside(r);
    }
    return motion;
}

} // namespace

void ExtendRegionUp(PictureRect& region) {
    region.top = region.top - 0.2f * (region.bottom - region.top);
    if (region.top < 0.0f) {
        region.top = 0.0f;
    }
}

void FitRegion(PictureRect& region, int32_t width, int32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    float pw = w * region.Width();
    float ph = h * region.Height();
    if (pw < w / 3.0f && ph < h / 3.0f) {
        const float ex = (std::trunc(w / 3.0f) - pw) / 2.0f / w;
        const float ey = (std::trunc(h / 3.0f) - ph) / 2.0f / h;
        region.left -= ex;
        region.right += ex;
        region.top -= ey;
        region.bottom += ey;
        KeepRectInside(region);
    }

    pw = w * region.Width();
    ph = h * region.Height();
    float dx = 0.0f;
    float dy = 0.0f;
    if (pw / ph < k4to3) {
        dx = (k4to3 * ph - pw) / 2.0f / w;
    } else if (pw / ph > k4to3) {
        dy = (k3to4 * pw - ph) / 2.0f / h;
    }
    Widen(region.left, region.right, dx);
    Widen(region.top, region.bottom, dy);

    // The picture's edge may have stopped the growth: cut the longer side back to 4:3.
    pw = w * region.Width();
    ph = h * region.Height();
    if (pw / ph < k4to3) {
        region.bottom = region.bottom - (ph - k3to4 * pw) / h;
    } else {
        const float e = (pw - k4to3 * ph) / 2.0f / w;
        region.left += e;
        region.right -= e;
    }

    region.left = Thousandths(region.left);
    region.top = Thousandths(region.top);
    region.right = Thousandths(region.right);
    region.bottom = Thousandths(region.bottom);
}

void KeepRectInside(PictureRect& rect) {
    const float ratio = rect.Width() / rect.Height();
    const float w = std::min(rect.Width(), 1.0f);
    const float h = std::min(rect.Height(), 1.0f);
    if (rect.left < 0.0f) {
        rect.left = 0.0f;
        rect.right = w;
    }
    if (rect.right > 1.0f) {
        rect.right = 1.0f;
        rect.left = 1.0f - w;
    }
    if (rect.top < 0.0f) {
        rect.top = 0.0f;
        rect.bottom = h;
    }
    if (rect.bottom > 1.0f) {
        rect.bottom = 1.0f;
        rect.top = 1.0f - h;
    }
    // Shrinking to fit changed the shape: give back the ratio, moving the edge with the wider margin.
    const float fitW = rect.Width();
    const float fitH = rect.Height();
    if (fitW / fitH > ratio) {
        if (rect.left < 1.0f - rect.right) {
            rect.right = rect.left + fitH * ratio;
        } else {
            rect.left = rect.right - fitH * ratio;
        }
    } else if (fitW / fitH < ratio) {
        if (rect.top < 1.0f - rect.bottom) {
            rect.bottom = rect.top + fitW / ratio;
        } else {
            rect.top = rect.bottom - fitW / ratio;
        }
    }
}

std::vector<PictureRect> PlanRegionMotion(const PictureRect& region, int32_t width, int32_t height,
                                          bool portrait, float length) {
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);
    const float k = fw / fh;
    const float w = region.Width();
    const float h = region.Height();
    const float cx = (region.left + region.right) / 2.0f;
    const float cy = (region.top + region.bottom) / 2.0f;
    // The gaps that grow the region into a 4:3 window reaching the nearest picture edge.
    float gx = std::min(region.left, 1.0f - region.right);
    float gy = std::min(region.top, 1.0f - region.bottom);
    if (fh * gy >= fw * gx) {
        gy = gx > 0.0f ? ((w + 2.0f * gx) * k3to4 * k - h) / 2.0f : 0.0f;
    } else {
        gx = gy > 0.0f ? ((h + 2.0f * gy) / (k3to4 * k) - w) / 2.0f : 0.0f;
    }
    const float p = (w + 2.0f * gx) * (h + 2.0f * gy) / (w * h);
    const float q = 1.0f / (w * h);
    const int draw = CrtRand();

    std::vector<PictureRect> motion;
    if (!portrait) {
        if (q < 2.0f) {
            // A large region: zoom between it and a full-height window around it.
            PictureRect band{cx - (2.0f / 3.0f) / k, 0.0f, cx + (2.0f / 3.0f) / k, 1.0f};
            KeepRectInside(band);
            motion = ByDraw(draw, band, region);
        } else if (q <= 4.0f && std::fabs(cx - 0.5f) < 0.2f && std::fabs(cy - 0.5f) < 0.2f) {
            // A middle-sized centred region: pan across it.
            const float sx = 2.0f * gx / p;
            const float sy = 2.0f * gy / p;
            switch (draw % 4) {
            case 0:
                motion = {Moved(region, -sx, 0.0f), Moved(region, sx, 0.0f)};
                break;
            case 1:
                motion = {Moved(region, sx, 0.0f), Moved(region, -sx, 0.0f)};
                break;
            case 2:
                motion = {Moved(region, 0.0f, -sy), Moved(region, 0.0f, sy)};
                break;
            default:
                motion = {Moved(region, 0.0f, sy), Moved(region, 0.0f, -sy)};
                break;
            }
            motion = KeptInside(motion);
        } else if (q <= 4.0f) {
            // A middle-sized region off centre: zoom between it and a centred window.
            const float margin = (1.0f - 0.8f / k) / 2.0f;
            PictureRect window{margin, 0.2f, 1.0f - margin, 0.8f};
            KeepRectInside(window);
            motion = ByDraw(draw, window, region);
        } else {
            // A small region: zoom between the whole picture and a window part of the way towards the
            // region, deeper for longer clips.
            const float z = std::min(std::max(length / 1.5f, 1.0f), 5.0f) * 0.2f;
            const float c = (p - 4.0f) / 5.0f > 0.75f ? 0.6f : 0.85f;
            const float s = c * z;
            const PictureRect full{0.0f, 0.0f, 1.0f, 1.0f};
            const PictureRect partial{s * region.left, s * region.top, 1.0f - s * (1.0f - region.right),
                                      1.0f - s * (1.0f - region.bottom)};
            motion = KeptInside(ByDraw(draw, partial, full));
        }
    } else if ((region.top < 0.2f && region.bottom > 0.8f) || gy < 0.05f ||
               (region.left < 0.2f && region.right > 0.8f) || gx < 0.05f) {
        // A region that leaves no room to pan: zoom within a full-width band on the region's side.
        const float z = std::min(std::max(length / 1.5f, 1.0f), 4.0f) * 0.25f;
        PictureRect band = cy < 0.5f ? PictureRect{0.0f, 0.03f, 1.0f, 0.03f + k3to4 * k}
                                     : PictureRect{0.0f, 0.97f - k3to4 * k, 1.0f, 0.97f};
        KeepRectInside(band);
        const float dx = 0.2f * z * band.Width();
        const float dy = 0.2f * z * band.Height();
        PictureRect inner{band.left + dx, band.top + dy, band.right - dx, band.bottom - dy};
        KeepRectInside(inner);
        motion = ByDraw(draw, inner, band);
    } else {
        // Pan up or down, the full amplitude from two seconds on.
        const float t = length / std::max(length, 2.0f);
        const float dx = t * gx;
        const float dy = 2.0f * t * gy;
        const PictureRect lower{region.left - dx, region.top, region.right + dx, region.bottom + dy};
        const PictureRect upper{region.left - dx, region.top - dy, region.right + dx, region.bottom};
        motion = KeptInside(ByDraw(draw, lower, upper));
    }
    EnsureMotion(motion[0], motion[1]);
    return motion;
}

void EnsureMotion(PictureRect& start, const PictureRect& end) {
    if (IsSameWindow(start, end)) {
        start.left = start.left + (start.right - start.left) * 0.15f;
        start.right = start.right - (start.right - start.left) * 0.15f;
        start.top = start.top + (start.bottom - start.top) * 0.15f;
        start.bottom = start.bottom - (start.bottom - start.top) * 0.15f;
    }
}

} // namespace effects
