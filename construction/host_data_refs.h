// Shared wrappers around the host's analysis objects. A wrapper shares one host object among its
// copies and gives the object's reference back through its slot 1 once, when the last copy goes.
// Video data, music data, slices and time series are made through the module's host object factory
// when a wrapper that is asked to forward a call holds nothing. List calls follow the host's
// count-then-fill rule; a count below 1 gives an empty list without a fill call.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/analysis.h"

// The host object factory of this module; adopts the factory's reference and gives back the previous
// factory's. Null clears it.
void SetObjectFactory(IZTInterfaceObjectFactory* factory);
IZTInterfaceObjectFactory* GetObjectFactory();

using FloatPair = std::pair<float, float>;

namespace detail {

template <class T> struct HostRelease {
    void operator()(T* p) const { p->Release(); }
};

// The shared ownership common to every wrapper.
template <class T> class HostObjectRef {
public:
    HostObjectRef() = default;
    explicit HostObjectRef(T* raw) { Attach(raw); }

    // Adopts the raw object's reference; the object held before is given back (once its last copy goes).
    void Attach(T* raw) {
        if (raw == nullptr) {
            ptr_.reset();
        } else {
            ptr_.reset(raw, HostRelease<T>());
        }
    }
    void Reset() { ptr_.reset(); }
    // The held object without creating one; null when empty.
    T* Peek() const { return ptr_.get(); }
    bool IsEmpty() const { return ptr_ == nullptr; }

protected:
    std::shared_ptr<T> ptr_;
};

// Creation through the factory slot of the kind.
template <class T, T* (IZTInterfaceObjectFactory::*Make)()> class CreatableRef : public HostObjectRef<T> {
public:
    using HostObjectRef<T>::HostObjectRef;

    // Replaces the held object by a new one from the factory; nothing happens without a factory.
    void Create() {
        if (IZTInterfaceObjectFactory* factory = GetObjectFactory()) {
            this->Attach((factory->*Make)());
        }
    }
    // The held object, made first when the wrapper is empty; null when there is no factory.
    T* Get() {
        if (this->ptr_ == nullptr) {
            Create();
        }
        return this->ptr_.get();
    }
};

} // namespace detail

class SliceRef : public detail::CreatableRef<ISlice, &IZTInterfaceObjectFactory::CreateSlice> {
public:
    using CreatableRef::CreatableRef;

    float GetStart();
    float GetEnd();
    void SetValueA(float value);
    void SetValueB(float value);
    void SetValueC(float value);
    void SetRandomPair(float a, float b);
    std::vector<SHORT> GetShortList();
    std::vector<float> GetDescriptor();
    std::vector<float> GetComponentValues(int component);
};

class TimedDataRef : public detail::CreatableRef<ITimedData, &IZTInterfaceObjectFactory::CreateTimedData> {
public:
    using CreatableRef::CreatableRef;

    float ValueAt(float time);
    std::vector<float> GetTimes() const;
    std::vector<float> GetValues() const;
};

class AudioInfoRef : public detail::HostObjectRef<IAudioInfo> {
public:
    using HostObjectRef::HostObjectRef;

    FloatPair GetRange1() const;
    FloatPair GetRange2() const;
    FloatPair GetRange3() const;
    FloatPair GetRange4() const;
    FloatPair GetRange5() const;
    FloatPair GetRange6() const;
};

class VideoDataRef : public detail::CreatableRef<IVideoData, &IZTInterfaceObjectFactory::CreateVideoData> {
public:
    using CreatableRef::CreatableRef;

    void PrepareForConstruction();
    void SelectItem(int index);
    int GetItemCount();
    int GetPhotoCount();
    bool IsVideo(int index);
    float GetTotalVideoDuration();
    int GetItemKind();
    float GetItemStart();
    float GetItemEnd();

    // Lists of the current item; empty when the wrapper holds nothing (no object is made).
    std::string GetFileName() const;
    std::vector<SliceRef> GetSlices() const;
    std::vector<float> GetShotBoundaries() const;
    std::vector<FloatPair> GetHighlights() const;
    std::vector<FloatPair> GetUsableRanges() const;
};

class MusicDataRef : public detail::CreatableRef<IMusicData, &IZTInterfaceObjectFactory::CreateMusicData> {
public:
    using CreatableRef::CreatableRef;

    float GetDuration();
    int GetTrackCount();
    void ApplyPrefDefault(float level);
    void ApplyPref10();
    void ApplyPref20();
    void ApplyPref100();
    void SelectTrack(int track);
    int GetTrackValue();

    // Without making an object; empty results when the wrapper holds nothing.
    std::string GetTrackFileName(int track) const;
    AudioInfoRef GetAudioInfo() const;
    TimedDataRef GetTempoCurve(float from, float to) const;
    TimedDataRef GetCutCandidates(float from, float to) const;
    TimedDataRef GetLevelCurve(float from, float to) const;
    std::pair<SHORT, SHORT> GetPeaks(int track) const;
};
