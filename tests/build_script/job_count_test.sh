#!/usr/bin/env bash
# build.sh takes its job counts from CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, else from the
# processors; a count that is no positive number stops it before anything runs. cmake, ctest, nproc and
# dpkg-query are stand-ins here that note how they were called.
set -uo pipefail
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/tree"
cp "$script" "$scratch/tree/build.sh"
cat >"$scratch/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
while (($#)); do [ "$1" = -B ] && mkdir -p "$2"; shift; done
STUB
cat >"$scratch/bin/ctest" <<'STUB'
#!/usr/bin/env bash
echo "ctest $*" >>"$CALLS"
STUB
printf '#!/bin/sh\necho 5\n' >"$scratch/bin/nproc"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$scratch/bin/dpkg-query"
chmod +x "$scratch/bin/"*

failures=0
# command, build level, test level, expected status, expected build jobs, expected test jobs
while read -r command build tests status buildJobs testJobs; do
    calls="$scratch/calls"
    : >"$calls"
    env -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL PATH="$scratch/bin:$PATH" CALLS="$calls" \
        ${build:+CMAKE_BUILD_PARALLEL_LEVEL=${build#=}} ${tests:+CTEST_PARALLEL_LEVEL=${tests#=}} \
        bash "$scratch/tree/build.sh" "$command" >/dev/null 2>"$scratch/err"
    got=$?
    case_name="$command CMAKE_BUILD_PARALLEL_LEVEL=${build#=} CTEST_PARALLEL_LEVEL=${tests#=}"
    if [ "$got" != "$status" ]; then
        echo "FAIL $case_name: status $got, expected $status: $(cat "$scratch/err")"
        failures=$((failures + 1))
        continue
    fi
    want_build=$([ "$buildJobs" = - ] && echo "" || echo "-j $buildJobs")
    if [ "$buildJobs" = - ] && grep -q . "$calls"; then
        echo "FAIL $case_name: ran $(head -1 "$calls")"
        failures=$((failures + 1))
    elif [ "$buildJobs" != - ] && ! grep -q -- "--build .* $want_build\$" "$calls"; then
        echo "FAIL $case_name: builds were $(grep -- --build "$calls"), expected $want_build"
        failures=$((failures + 1))
    fi
    if [ "$testJobs" != - ] && ! grep -q -- "^ctest .*-j $testJobs " "$calls"; then
        echo "FAIL $case_name: tests were $(grep '^ctest' "$calls"), expected -j $testJobs"
        failures=$((failures + 1))
    fi
done <<'CASES'
build  =   =   0 5 -
build  =2  =   0 2 -
test   =   =   0 5 5
test   =3  =1  0 3 1
build  =0  =   2 - -
build  =x  =   2 - -
test   =   =-1 2 - -
CASES

if ((failures)); then
    echo "$failures failed"
    exit 1
fi
echo "build.sh job counts: all cases passed"
