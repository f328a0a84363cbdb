// A small in-process server built like a plug-in module: one class, its object map, the exports, and
// registration through a registry script.
#include <string>

#include "platform/com/module_exports.h"
#include "tests/platform/com/sample_module.h"

namespace {

class Sample : public ComObjectRoot, public ISample {
public:
    using Interfaces = InterfaceList<ISample>;
    HRESULT Answer(LONG* out) override {
        *out = 42;
        return S_OK;
    }
};

const ObjectMapEntry kObjectMap[] = {{&CLSID_Sample, &ClassObjectOf<Sample>}};

constexpr const char* kScript = R"(
HKCR
{
    NoRemove CLSID
    {
        ForceRemove {6F1C2A11-3B7D-4C55-9E21-0A4B5C6D7E80} = s 'Sample Class'
        {
            InprocServer32 = s '%MODULE%'
            'Implemented Categories' = s '%MODULE%'
            {
                {390f9e99-171d-4a3b-a185-a0e495ba86d0}
            }
        }
    }
}
)";

} // namespace

ZT_MODULE_EXPORTS(kObjectMap, kScript)
