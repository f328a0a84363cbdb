// Common base of the timeline nodes (groups, compositions, tracks, effects), destroyable through it.
#pragma once

namespace destl {

class TLObject {
public:
    virtual ~TLObject() = 0;

protected:
    TLObject() = default;
    TLObject(const TLObject&) = default;
    TLObject& operator=(const TLObject&) = default;
};

inline TLObject::~TLObject() = default;

} // namespace destl
