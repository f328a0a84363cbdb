// Collects the properties of one timeline node and attaches them to it as one property setter.
#pragma once

#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/des/des.h"

namespace destl {

class ParamProperties {
public:
    // Keeps a reference to node and creates the property setter. When the setter cannot be created the
    // writer does nothing at all and the node gets no properties.
    explicit ParamProperties(IAMTimelineObj* node);
    ~ParamProperties();
    ParamProperties(const ParamProperties&) = delete;
    ParamProperties& operator=(const ParamProperties&) = delete;

    // Flushes the pending property and starts a new one whose first value is value, at time 0 as a jump.
    // A string value is copied (null stays null).
    HRESULT Begin(LPCOLESTR name, LPCOLESTR value);
    HRESULT Begin(LPCOLESTR name, LONG value);
    HRESULT Begin(LPCOLESTR name, float value);
    HRESULT Begin(LPCOLESTR name, double value);

    // Appends a value to the pending property; interpolate says it is reached by a ramp.
    void AddValue(REFERENCE_TIME time, LPCOLESTR value, bool interpolate);
    void AddValue(REFERENCE_TIME time, LONG value, bool interpolate);
    void AddValue(REFERENCE_TIME time, float value, bool interpolate);
    void AddValue(REFERENCE_TIME time, double value, bool interpolate);

    // Hands the pending property to the setter (once); S_OK when nothing is pending.
    HRESULT Flush();
    // Flushes and attaches the setter to the node, unless nothing was ever begun.
    void Commit();

    // Room in the value array shared by the node's properties.
    size_t ValueCapacity() const { return values_.size(); }

private:
    void Start(LPCOLESTR name);
    void Add(REFERENCE_TIME time, const VARIANT& value, bool interpolate);

    ComPtr<IAMTimelineObj> target_;
    ComPtr<IPropertySetter> setter_;
    BStr name_;
    LONG count_ = 0;
    bool pending_ = false;
    bool begun_ = false;
    std::vector<DEXTER_VALUE> values_;
};

} // namespace destl
