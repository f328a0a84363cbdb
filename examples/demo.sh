#!/usr/bin/env bash
# Registers the style modules of a build and makes the example production with one of them:
#   examples/demo.sh <build-dir>
# Everything is registered in a registry file inside the build folder (never the user's): the host's
# effect filters when they are built, then the 24 style modules. The installed styles are listed and the
# holiday project is made with K73003_Orvo3_MSlow, with the title and the credits the project names; the
# timelines are saved as <build-dir>/demo-timeline.xml, .title.xml and .credits.xml.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 <build-dir>" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
zelto="$build/zelto"
style="K73003_Orvo3_MSlow.Orvo3_MSlow"
output="$build/demo-timeline.xml"

# The style modules lie in <build>/styles, each named after its style: a letter, five digits, "_", the
# style class.
mapfile -t modules < <(find "$build/styles" -maxdepth 1 -name 'K[0-9][0-9][0-9][0-9][0-9]_*.so' 2>/dev/null | sort)
if [ ! -x "$zelto" ] || [ ${#modules[@]} -eq 0 ]; then
    echo "The zelto tool or the style modules are not built yet in $build; build first:"
    echo "  cmake -S . -B $1 && cmake --build $1 -j8"
    exit 1
fi

export ZELTO_REGISTRY="$build/demo-registry.txt"
rm -f "$ZELTO_REGISTRY"
filters=$(find "$build" -name 'ZeltoEffectFilters.so' ! -path '*/CMakeFiles/*' 2>/dev/null | head -n 1)
if [ -n "$filters" ]; then
    "$zelto" register "$filters"
fi
"$zelto" register "${modules[@]}"
echo
"$zelto" styles
echo

"$zelto" make "$examples/holiday/project.json" --style "$style" -o "$output" --title --credits
echo
echo "Registered ${#modules[@]} style modules${filters:+ and the effect filters} in $ZELTO_REGISTRY."
echo "The production made by $style is in $output ($(wc -c < "$output") bytes),"
echo "its title in ${output%.xml}.title.xml and its credits in ${output%.xml}.credits.xml."
# Each photo is shown by a picture effect that pans and zooms over it.
pictures=$(grep -c 'clsid="{986644D1-6A97-4C23-8BA7-CD67B11463E1}"' "$output" || true)
echo "Its photos are shown in motion by $pictures picture effects."
