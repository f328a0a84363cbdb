#!/usr/bin/env bash
# Makes the timelines of generated projects with a build's styles and saves them, so that two builds
# can be compared byte for byte:
#   bench/save_timelines.sh <build-dir> <work-dir> <out-dir>
#   diff -r <out-dir of one build> <out-dir of another>
# The projects are generated into <work-dir>/projects (once; the generator is deterministic per seed):
# the four benchmark sizes and three more seeds of the smaller ones. The small projects are made with
# all 24 styles, the 60- and 180-minute ones with the slowest and the fastest pace of every series.
# The make time of each timeline is listed in <out-dir>/times.txt.
set -euo pipefail
if [ $# -ne 3 ] || [ ! -d "$1" ]; then
    echo "usage: $0 <build-dir> <work-dir> <out-dir>" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
mkdir -p "$2" "$3"
work=$(cd "$2" && pwd)
out=$(cd "$3" && pwd)
generator="$build/bench/zelto-benchproject"
zelto="$build/zelto"

# name: video minutes, photos, music minutes, seed
projects=("s1 5 20 2 1" "s2 20 100 5 2" "s3 60 300 10 3" "s4 180 1000 30 4"
          "s1b 5 20 2 11" "s2b 20 100 5 12" "s3b 30 150 6 13")
for p in "${projects[@]}"; do
    read -r name video photos music seed <<< "$p"
    if [ ! -f "$work/projects/$name/project.json" ]; then
        "$generator" "$work/projects/$name" "$video" "$photos" "$music" "$seed"
    fi
done

export ZELTO_REGISTRY="$work/registry.txt"
rm -f "$ZELTO_REGISTRY"
mapfile -t modules < <(find "$build/styles" -maxdepth 1 -name 'K[0-9][0-9][0-9][0-9][0-9]_*.so' | sort)
"$zelto" register "${modules[@]}" > /dev/null

: > "$out/times.txt"
for p in "${projects[@]}"; do
    read -r name video _ <<< "$p"
    for module in "${modules[@]}"; do
        base=$(basename "$module" .so)
        class=${base#*_}
        if [ "$video" -ge 60 ] && [[ "$class" != *_VSlow && "$class" != *_VFast ]]; then
            continue
        fi
        progid="$base.$class"
        start=$(date +%s%N)
        "$zelto" make "$work/projects/$name/project.json" --style "$progid" -o "$out/$name-$class.xml" 2> /dev/null
        end=$(date +%s%N)
        echo "$name $class $(( (end - start) / 1000000 )) ms" >> "$out/times.txt"
    done
done
echo "saved $(ls "$out"/*.xml | wc -l) timelines in $out"
