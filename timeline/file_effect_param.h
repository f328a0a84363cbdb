// Effect parameters that may name a picture file for the host's picture effect.
#pragma once

#include "platform/com/bstr.h"
#include "timeline/effect_param.h"
#include "timeline/param_properties.h"

namespace destl {

class FileEffectParam : public EffectParam {
public:
    FileEffectParam();
    FileEffectParam(const FileEffectParam&) = default;
    FileEffectParam& operator=(const FileEffectParam&) = default;
    ~FileEffectParam() override;

    std::unique_ptr<EffectParam> Clone() const override;
    using EffectParam::Apply;

    // Replaces the picture file with a copy of path.
    void SetPictureFile(const wchar_t* path) { pictureFile = BStr(path); }
    const BStr& GetPictureFile() const { return pictureFile; }
    // Begins the property with the picture file, unless the file is empty.
    void AddPictureFileProperty(const wchar_t* propertyName, ParamProperties& props) const;

protected:
    BStr pictureFile;
};

} // namespace destl
