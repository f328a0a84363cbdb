// Runs a registry script (.rgs) the way ATL's registrar does:
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {GUID} = s 'Sample Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               'Implemented Categories' { {guid} }
//               val Version = d '1'
//           }
//       }
//   }
//
// Roots: HKCR/HKEY_CLASSES_ROOT, HKCU/HKEY_CURRENT_USER, HKLM/HKEY_LOCAL_MACHINE. A key is a bare word or
// a 'quoted' name ('' stands for one quote), optionally "= s 'text'", "= d 'number'" (decimal or 0x hex)
// or "= b 'hex bytes'" as its default value, optionally followed by a { } block of keys and values.
// "val Name = <type> 'data'" sets a named value of the enclosing key. Prefixes: ForceRemove (the key is
// deleted with its subtree before it is written, and when unregistering), NoRemove (never deleted when
// unregistering), Delete (the key is deleted with its subtree when registering). %NAME% is replaced by
// vars["NAME"] (name compared without regard to letter case), %% by %; replacement text is taken
// literally, never parsed.
//
// Unregistering removes the named values the script sets and every key it names that is not NoRemove,
// once it has no subkeys left; ForceRemove keys go with their whole subtree. A key or value that is
// already gone is no failure.
//
// Names are checked before anything is written: a key name (each part between backslashes) is 1 to 255
// characters, a value name 1 to 16383, neither holds a control character, and keys nest at most 512
// levels below their root.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

// The script is applied as one change (RegTransact): other programs see all of it or none of it.
// A malformed script or an unknown variable gives DISP_E_EXCEPTION with nothing written (*problem says
// where); a registry failure gives that failure as an HRESULT (HRESULT_FROM_WIN32) with nothing written.
HRESULT RegistrarRun(std::string_view script, const std::map<std::string, std::string>& vars, bool doRegister,
                     std::string* problem = nullptr);
