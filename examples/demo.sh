#!/usr/bin/env bash
# Runs the example production with the style modules of a build:
#   examples/demo.sh <build-dir>
# The modules are registered in a registry file inside the build folder (not the user's), the installed
# styles are listed, and the holiday project is made with the first style; the timeline is saved as
# <build-dir>/holiday.xml.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 <build-dir>" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
zelto="$build/zelto"
if [ ! -x "$zelto" ]; then
    echo "error: $zelto is not built" >&2
    exit 1
fi

# Style modules are named after their style: a letter, five digits, "_", the style class.
mapfile -t modules < <(find "$build" -name 'K[0-9][0-9][0-9][0-9][0-9]_*.so' ! -path "$build/tests/*" | sort)
if [ ${#modules[@]} -eq 0 ]; then
    echo "No style module is built yet, so there is no production to make."
    echo "Built:"
    find "$build" -maxdepth 3 -type f \( -name '*.so' -o -name '*.a' -o -perm -u+x \) \
        ! -path '*/CMakeFiles/*' -printf '  %P\n' | sort
    exit 0
fi

export ZELTO_REGISTRY="$build/demo-registry.txt"
"$zelto" register "${modules[@]}"
echo
"$zelto" styles
echo

# The ProgID of a module's style: its name, a dot, the style class ("K73003_Orvo3_MSlow.Orvo3_MSlow").
name=$(basename "${modules[0]}" .so)
progid="$name.${name#*_}"
"$zelto" make "$examples/holiday/project.json" --style "$progid" -o "$build/holiday.xml"
echo "The production made by $progid is in $build/holiday.xml"
