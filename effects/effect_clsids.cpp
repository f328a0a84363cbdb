/*
 * Defines the class identifiers of the host's effect filters, each parsed from its braced text
 * form by the shared GUID conversion helper as the module's globals are initialised.
 */
#include "effects/effect_clsids.h"

#include "support/guid_text.h"

// The filter that the photo compositor builds every still-picture effect on.
const CLSID CLSID_PictureEffect = StringToGuid("{986644D1-6A97-4C23-8BA7-CD67B11463E1}");
const CLSID CLSID_ZimEffect = StringToGuid("{AE5B5C4A-4721-4077-B148-29591ECBF609}");
const CLSID CLSID_TextEffect = StringToGuid("{AA478771-468A-41AB-9D97-263B6580FE8C}");
const CLSID CLSID_MultiEffect = StringToGuid("{AA478751-468A-41AB-9D97-263B6580FE8C}");
// The filter that the colour-dip transition uses to mix a solid colour into the picture.
const CLSID CLSID_ColorMixEffect = StringToGuid("{F0BA00A2-A4CC-4D1B-871F-8EA152BADBC6}");
const CLSID CLSID_CartoonEffect = StringToGuid("{83FA6AF5-5751-4783-8CE6-3F8A3320E154}");
const CLSID CLSID_NeonEffect = StringToGuid("{46754C1C-1AEC-4EDC-A735-527FAEDB28F2}");
const CLSID CLSID_FilmNoirEffect = StringToGuid("{7E002E7C-1050-47DB-919A-8B7E09CA78F2}");
const CLSID CLSID_PencilDrawingEffect = StringToGuid("{78AEE122-5292-4064-BC61-52B8B1C31E0E}");
const CLSID CLSID_WaterColorEffect = StringToGuid("{5897C539-6B62-40AD-A630-A349FFEF9731}");
// Parsing the text does not check that the class is installed.
const CLSID CLSID_CharcoalEffect = StringToGuid("{A7A9F00D-472C-49B3-A808-552E9A2B11AE}");
