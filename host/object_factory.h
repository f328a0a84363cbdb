// The host's object factory: new analysis objects on request, each with one reference for the caller.
// Video and music data come fresh over the same project (with their own current item and track); a
// slice is an empty treatment slice; a time series is empty.
#pragma once

#include <memory>

#include "api/analysis.h"
#include "host/project.h"
#include "host/ref_count.h"

namespace host {

class ObjectFactory final : public IZTInterfaceObjectFactory, public RefCount<ObjectFactory> {
public:
    static ObjectFactory* Create(std::shared_ptr<const Project> project) {
        return new ObjectFactory(std::move(project));
    }

    void Reserved0() override {}
    void Release() override { ReleaseObject(); }
    void Reserved2() override {}
    void Reserved3() override {}
    IVideoData* CreateVideoData() override;
    IMusicData* CreateMusicData() override;
    ISlice* CreateSlice() override;
    ITimedData* CreateTimedData() override;

private:
    friend class RefCount<ObjectFactory>;
    explicit ObjectFactory(std::shared_ptr<const Project> project) : project_(std::move(project)) {}
    ~ObjectFactory() = default;
    std::shared_ptr<const Project> project_;
};

} // namespace host
