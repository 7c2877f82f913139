#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang into build-fuzz/ and runs each
# on its seed corpus, so that an input that crashes a parser, leaks, or breaks
# a target's property fails the build. Arguments name the targets to run
# (default: all, QUILLBY_JOBS of them at a time). QUILLBY_FUZZ_SECONDS sets
# how long each runs (default 20); QUILLBY_FUZZ_FLAGS adds libFuzzer flags,
# for example "-jobs=4 -workers=4" for a long run of one target.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

runtime="$(clang++ -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
if ! command -v clang++ >/dev/null || [ ! -f "$runtime" ]; then
    echo "Skipping the fuzz pass: clang's fuzzer runtime is missing (packages clang and libclang-rt-14-dev)."
    exit 0
fi

QUILLBY_BUILD="$QUILLBY_ROOT/build-fuzz" QUILLBY_BUILD_TARGET=quillby_fuzzers quillby_build \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLBY_FUZZ=ON \
    -DQUILLBY_BUILD_TESTS=OFF -DQUILLBY_BUILD_BENCHMARKS=OFF

fuzz="$QUILLBY_ROOT/build-fuzz/fuzz"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for executable in "$fuzz"/fuzz_*; do
        [ -x "$executable" ] && [ -f "$executable" ] && targets+=("${executable##*/fuzz_}")
    done
fi
seconds="${QUILLBY_FUZZ_SECONDS:-20}"
mkdir -p "$QUILLBY_ROOT/build-fuzz/corpus" "$QUILLBY_ROOT/build-fuzz/artifacts" "$QUILLBY_ROOT/build-fuzz/logs"
# A small quarantine: freed memory held back to catch late uses would otherwise
# count against each target's memory bound, which is for the input's work.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

run() {
    local name="$1"
    local corpus="$QUILLBY_ROOT/build-fuzz/corpus/$name"
    local dict="$QUILLBY_ROOT/fuzz/$name.dict"
    # A target's own limits (time and memory per input), when it has them.
    local own="$QUILLBY_ROOT/fuzz/$name.flags"
    mkdir -p "$corpus"
    # New inputs go to the build folder's corpus; the seeds stay as they are.
    # shellcheck disable=SC2086
    (cd "$QUILLBY_ROOT/build-fuzz/logs" && "$fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$QUILLBY_ROOT/build-fuzz/artifacts/$name-" \
        $([ -f "$dict" ] && echo "-dict=$dict") $([ -f "$own" ] && cat "$own") ${QUILLBY_FUZZ_FLAGS:-} \
        "$corpus" "$QUILLBY_ROOT/fuzz/corpus/$name") >"$QUILLBY_ROOT/build-fuzz/logs/$name.log" 2>&1
}

echo "Fuzzing ${#targets[@]} targets for ${seconds} s each"
declare -A pids
failed=()
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "${QUILLBY_JOBS:-$(nproc)}" ]; do
        wait -n || true
    done
    run "$name" &
    pids[$name]=$!
done
for name in "${targets[@]}"; do
    if wait "${pids[$name]}"; then
        echo "  $name: $(grep -a -E '^#[0-9]+[[:space:]]+DONE' "$QUILLBY_ROOT/build-fuzz/logs/$name.log" | tail -n 1 | tr -s ' \t' ' ')"
    else
        failed+=("$name")
    fi
done
for name in "${failed[@]}"; do
    echo "Fuzz target $name failed (log: build-fuzz/logs/$name.log):"
    grep -a -E -A 30 'ERROR|runtime error|property failed|timeout|out-of-memory' "$QUILLBY_ROOT/build-fuzz/logs/$name.log" | head -n 60
    ls "$QUILLBY_ROOT/build-fuzz/artifacts/$name-"* 2>/dev/null || true
done
[ ${#failed[@]} -eq 0 ]
