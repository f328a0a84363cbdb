// Class identifiers of the host's effect filters. They are read from their text form while the module
// loads, before any object of the module exists, and only read afterwards.
#pragma once

#include "platform/com/guid.h"

extern const CLSID CLSID_PictureEffect;
extern const CLSID CLSID_ZimEffect;
extern const CLSID CLSID_TextEffect;
extern const CLSID CLSID_MultiEffect;
extern const CLSID CLSID_ColorMixEffect;
extern const CLSID CLSID_CartoonEffect;
extern const CLSID CLSID_NeonEffect;
extern const CLSID CLSID_FilmNoirEffect;
extern const CLSID CLSID_PencilDrawingEffect;
extern const CLSID CLSID_WaterColorEffect;
// May be missing on a machine: probe it before use.
extern const CLSID CLSID_CharcoalEffect;
