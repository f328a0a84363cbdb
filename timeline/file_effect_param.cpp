/*
 * Effect parameters with an optional picture path; Clone keeps the path, and the property is begun
 * only for a nonempty path.
 */
#include "timeline/file_effect_param.h"

namespace destl {

FileEffectParam::FileEffectParam() = default;
FileEffectParam::~FileEffectParam() = default;

std::unique_ptr<EffectParam> FileEffectParam::Clone() const {
    return std::make_unique<FileEffectParam>(*this);
}

void FileEffectParam::AddPictureFileProperty(const wchar_t* propertyName, ParamProperties& props) const {
    if (pictureFile.Length() > 0) {
        props.Begin(propertyName, pictureFile.Get());
    }
}

} // namespace destl
