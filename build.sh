#!/usr/bin/env bash
# One entry point for set-up, build, tests and the demo.
#   ./build.sh test   install what is missing, build (plain and sanitized), run every test
#   ./build.sh demo   install what is missing, build, run the example production
#   ./build.sh build  install what is missing, build the plain tree only
# Jobs: CMAKE_BUILD_PARALLEL_LEVEL for the builds and CTEST_PARALLEL_LEVEL for the tests, each a
# positive number; by default as many as the machine has processors.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

# A job count from the environment variable named $1, else the processors.
job_count() {
    local value=${!1:-}
    if [ -z "$value" ]; then
        nproc 2>/dev/null || echo 2
    elif [[ $value =~ ^[1-9][0-9]*$ ]]; then
        echo "$value"
    else
        echo "$0: $1 must be a positive number of jobs, not '$value'" >&2
        exit 2
    fi
}
build_jobs=$(job_count CMAKE_BUILD_PARALLEL_LEVEL)
test_jobs=$(job_count CTEST_PARALLEL_LEVEL)

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev
          nlohmann-json3-dev libcli11-dev libjpeg62-turbo-dev libpng-dev libavformat-dev)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

configure_and_build() { # dir, extra cmake args...
    local dir=$1
    shift
    cmake -S "$root" -B "$root/$dir" "$@" >/dev/null
    cmake --build "$root/$dir" -j "$build_jobs"
}

run_tests() { # dir
    (cd "$root/$1" && ctest --output-on-failure -j "$test_jobs" --timeout 300)
}

cmd=${1:-test}
case "$cmd" in
test)
    install_missing
    configure_and_build build
    run_tests build
    configure_and_build build-asan -DZT_SANITIZE=ON -DZT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    ;;
demo)
    install_missing
    configure_and_build build
    if [ -x "$root/examples/demo.sh" ]; then
        "$root/examples/demo.sh" "$root/build"
    else
        echo "Built:"
        find "$root/build" -maxdepth 3 -type f \( -name '*.so' -o -name '*.a' -o -perm -u+x \) \
            ! -path '*/CMakeFiles/*' -printf '  %P\n' | sort
    fi
    ;;
build)
    install_missing
    configure_and_build build
    ;;
*)
    echo "usage: $0 [test|demo|build]" >&2
    exit 2
    ;;
esac
