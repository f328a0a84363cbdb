/*
 * Collects the timed values of one named property at a time and hands each finished property to a
 * property setter created by the constructor; Commit attaches that setter to the node. Begin
 * flushes the previous property and opens a new one with a jump at time 0, AddValue appends
 * values, and Flush passes the collected array to AddProp and frees the values. Without a setter
 * every call does nothing, and values added while no property is open are freed and dropped.
 */
#include "timeline/param_properties.h"

#include <new>

#include "platform/com/class_registry.h"

namespace destl {

namespace {

// Slots double when full: 260, then 520, then 1040.
constexpr size_t kInitialValues = 260;

VARIANT StringVariant(LPCOLESTR value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    // Null text gives a BSTR variant with a null pointer; a failed allocation throws
    // std::bad_alloc.
    if (value != nullptr) {
        v.bstrVal = SysAllocString(value);
        if (v.bstrVal == nullptr) {
            throw std::bad_alloc();
        }
    }
    return v;
}

VARIANT LongVariant(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT FloatVariant(float value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R4;
    v.fltVal = value;
    return v;
}

VARIANT DoubleVariant(double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

} // namespace

ParamProperties::ParamProperties(IAMTimelineObj* node) : target_(node), values_(kInitialValues) {
    for (auto& value : values_) {
        VariantInit(&value.v);
    }
    // The result is not checked: when creation fails setter_ stays null and every later call does
    // nothing.
    CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySetter,
                     setter_.ReleaseAndGetVoidAddress());
}

ParamProperties::~ParamProperties() {
    for (auto& value : values_) {
        VariantClear(&value.v);
    }
}

// Takes ownership of value (its string, if any) in every case.
void ParamProperties::Add(REFERENCE_TIME time, const VARIANT& value, bool interpolate) {
    // A value with no setter or no open property is freed rather than stored, keeping the
    // ownership rule.
    if (!setter_ || !pending_) {
        VARIANT owned = value;
        VariantClear(&owned);
        return;
    }
    if (static_cast<size_t>(count_) == values_.size()) {
        const size_t old = values_.size();
        try {
            values_.resize(old * 2);
        } catch (...) {
            VARIANT owned = value;
            VariantClear(&owned);
            throw;
        }
        for (size_t i = old; i < values_.size(); ++i) {
            VariantInit(&values_[i].v);
        }
    }
    DEXTER_VALUE& slot = values_[static_cast<size_t>(count_)];
    // Any value left in the slot is freed before it is overwritten.
    VariantClear(&slot.v);
    slot.v = value;
    slot.rt = time;
    slot.dwInterp = interpolate ? DEXTERF_INTERPOLATE : DEXTERF_JUMP;
    ++count_;
}

void ParamProperties::Start(LPCOLESTR name) {
    if (!setter_) {
        return;
    }
    // Flushing first sends properties to the setter in the order they were begun.
    Flush();
    count_ = 0;
    name_ = BStr(name);
    pending_ = true;
    begun_ = true;
}

HRESULT ParamProperties::Begin(LPCOLESTR name, LPCOLESTR value) {
    Start(name);
    Add(0, StringVariant(value), false);
    return S_OK;
}

HRESULT ParamProperties::Begin(LPCOLESTR name, LONG value) {
    Start(name);
    Add(0, LongVariant(value), false);
    return S_OK;
}

HRESULT ParamProperties::Begin(LPCOLESTR name, float value) {
    Start(name);
    Add(0, FloatVariant(value), false);
    return S_OK;
}

HRESULT ParamProperties::Begin(LPCOLESTR name, double value) {
    Start(name);
    Add(0, DoubleVariant(value), false);
    return S_OK;
}

void ParamProperties::AddValue(REFERENCE_TIME time, LPCOLESTR value, bool interpolate) {
    Add(time, StringVariant(value), interpolate);
}

void ParamProperties::AddValue(REFERENCE_TIME time, LONG value, bool interpolate) {
    Add(time, LongVariant(value), interpolate);
}

void ParamProperties::AddValue(REFERENCE_TIME time, float value, bool interpolate) {
    Add(time, FloatVariant(value), interpolate);
}

void ParamProperties::AddValue(REFERENCE_TIME time, double value, bool interpolate) {
    Add(time, DoubleVariant(value), interpolate);
}

HRESULT ParamProperties::Flush() {
    if (!setter_ || !pending_ || count_ == 0) {
        return S_OK;
    }
    // A copy of the name goes to AddProp and is freed right after; values_ keeps its slots,
    // cleared for reuse.
    DEXTER_PARAM param{name_.Copy(), 0, count_};
    HRESULT hr = setter_->AddProp(param, values_.data());
    SysFreeString(param.Name);
    for (LONG i = 0; i < count_; ++i) {
        VariantClear(&values_[static_cast<size_t>(i)].v);
    }
    // A property reaches the setter once, even when Flush or Commit is called again.
    pending_ = false;
    return hr;
}

void ParamProperties::Commit() {
    if (!setter_ || !begun_) {
        return;
    }
    // The setter is attached even when AddProp failed, since Flush's result is not checked.
    Flush();
    if (target_) {
        target_->SetPropertySetter(setter_.Get());
    }
}

} // namespace destl
