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
// once it has no subkeys left; ForceRemove keys go with their whole subtree.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

// A malformed script or an unknown variable gives E_INVALIDARG with nothing written (*problem says
// where); a registry failure while registering undoes the script and returns the failure.
HRESULT RegistrarRun(std::string_view script, const std::map<std::string, std::string>& vars, bool doRegister,
                     std::string* problem = nullptr);
