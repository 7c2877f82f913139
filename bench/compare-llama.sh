#!/usr/bin/env bash
# Compares the on-device model's speed with llama.cpp's on the same weights
# (bench/LocalModelBench.cpp): the family's 270M and 1B shapes, in F32, BF16,
# 8 bits and 4 bits, generating 128 tokens and reading a prompt of 128, with a
# thread per core and with one thread. Both run in the same process, one after the
# other. One format at a time, so that only one set of weights is in memory;
# each model and its GGUF twin are written once under the temporary folder
# (about 25 GB for all of them; --remove-models deletes each format's after
# its runs). Prints a table of tokens per second and of our share of
# llama.cpp's speed (target: at least 1.0), prompt reading and generation, at
# one thread and at a thread per core, with the one-minute load average before
# and after each figure's runs beside it: numbers taken on a busy machine say little.
#
#   bench/compare-llama.sh                        # the whole matrix
#   bench/compare-llama.sh --shapes 270m --threads 1 --formats bf16
#
# Options: --shapes "270m 1b", --formats "f32 bf16 q8 q4", --phases "generate read",
# --threads "all 1", --repetitions N (the median is reported), --cpu N (the core
# one-thread runs are pinned to; default the last), --remove-models.
# QUILLBY_BUILD names the build folder (default build/);
# QUILLBY_LLAMA_CPU_VARIANT=haswell (say) makes llama.cpp use that build of its kernels.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${QUILLBY_BUILD:-$root/build}/bench/quillby_bench"
shapes="270m 1b"
formats="f32 bf16 q8 q4"
phases="generate read"
threads="all 1"
repetitions=1
cpu=$(($(nproc) - 1))
remove_models=0

usage() {
    sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed -e '$d' -e 's/^# \{0,1\}//'
    exit "${1:-0}"
}

while [ $# -gt 0 ]; do
    case "$1" in
    --shapes) shapes="$2"; shift 2 ;;
    --formats) formats="$2"; shift 2 ;;
    --phases) phases="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --repetitions) repetitions="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --remove-models) remove_models=1; shift ;;
    -h | --help) usage 0 ;;
    *) echo "compare-llama: unknown option $1" >&2; usage 1 >&2 ;;
    esac
done

fail() { echo "compare-llama: $*" >&2; exit 1; }

[ -x "$bench" ] || fail "no benchmark program at $bench: build first (./scripts/test.sh or cmake --build build)"
# The benchmark finds llama.cpp where scripts/fetch-llama-cpp.sh puts it.
llama="${QUILLBY_TEST_DATA:-${XDG_CACHE_HOME:-$HOME/.cache}/quillby-test-data}/llama.cpp"
[ -f "$llama/lib/libllama.v0.9.0.so" ] \
    || fail "llama.cpp is not in $llama: run scripts/fetch-llama-cpp.sh, then build again"

index_of() { # word list
    local i=0 word
    for word in $2; do
        [ "$word" = "$1" ] && { echo "$i"; return 0; }
        i=$((i + 1))
    done
    fail "unknown value '$1' (one of: $2)"
}

models="${TMPDIR:-/tmp}/quillby-bench-models"
log="$(mktemp "${TMPDIR:-/tmp}/compare-llama.XXXXXX.log")"
results="$(mktemp "${TMPDIR:-/tmp}/compare-llama.XXXXXX.tsv")"
trap 'rm -f "$results" "$results.run"' EXIT
echo "Raw benchmark output goes to $log"

for format in $formats; do
    f=$(index_of "$format" "f32 bf16 q8 q4")
    for shape in $shapes; do
        s=$(index_of "$shape" "270m 1b")
        for thread in $threads; do
            case "$thread" in
            all) t=0; pin=() ;;
            1) t=1; pin=(taskset -c "$cpu") ;;
            *) fail "threads are 'all' or 1, not '$thread'" ;;
            esac
            for phase in $phases; do
                p=$(index_of "$phase" "generate read")
                filter="BM_LocalModel/model:$s/format:$f/phase:$p/runtime:[01]/threads:$t/"
                before="$(cut -d' ' -f1 /proc/loadavg)"
                echo "$(date -u +%H:%M:%S) $shape $format $phase, threads $thread: load average $(cut -d' ' -f1-3 /proc/loadavg)"
                echo "### $shape $format $phase threads $thread, load average $(cut -d' ' -f1-3 /proc/loadavg)" >>"$log"
                "${pin[@]}" "$bench" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
                    --benchmark_counters_tabular=false 2>&1 | tee -a "$log" \
                    | awk -v shape="$shape" -v format="$format" -v threads="$thread" -v reps="$repetitions" '
                        /^BM_LocalModel\// {
                            name = $1
                            # One line per measurement; with repetitions, their median.
                            if (reps > 1 && name !~ /_median$/) next
                            split(name, parts, "/")
                            phase = (parts[4] == "phase:0") ? "generate" : "read"
                            runtime = (parts[5] == "runtime:0") ? "ours" : "llama"
                            speed = "skipped"
                            # The benchmark library prints counters with a unit
                            # prefix (1.8k): scale them back to tokens per second.
                            if (match($0, /tokens_per_s=[0-9.e+]+[kMG]?/)) {
                                speed = substr($0, RSTART + 13, RLENGTH - 13)
                                scale = 1
                                if (speed ~ /k$/) scale = 1e3
                                else if (speed ~ /M$/) scale = 1e6
                                else if (speed ~ /G$/) scale = 1e9
                                if (scale > 1) speed = substr(speed, 1, length(speed) - 1)
                                speed = sprintf("%.1f", speed * scale)
                            }
                            print shape "\t" format "\t" phase "\t" threads "\t" runtime "\t" speed
                        }' >"$results.run"
                after="$(cut -d' ' -f1 /proc/loadavg)"
                awk -v load="$before-$after" '{ print $0 "\t" load }' "$results.run" >>"$results"
            done
        done
    done
    if [ "$remove_models" -eq 1 ]; then
        for shape in $shapes; do
            rm -rf "$models/gemma3-$shape-$format-seed1"
        done
    fi
done
echo "### done, load average $(cut -d' ' -f1-3 /proc/loadavg)" >>"$log"

echo
echo "Tokens per second, ours against llama.cpp ($(nproc) processors; 'all' is a thread per processor):"
awk -F'\t' '
    {
        key = $1 "\t" $2 "\t" $3 "\t" $4
        if (!(key in seen)) { seen[key] = 1; order[++n] = key }
        speed[key, $5] = $6
        load[key] = $7
    }
    END {
        printf "%-6s %-6s %-9s %-8s %12s %12s %7s  %s\n", "shape", "format", "phase", "threads", "ours", "llama.cpp", "ratio",
            "load before-after"
        for (i = 1; i <= n; ++i) {
            key = order[i]
            split(key, k, "\t")
            ours = speed[key, "ours"]; theirs = speed[key, "llama"]
            ratio = "-"; note = ""
            if (ours + 0 > 0 && theirs + 0 > 0) {
                ratio = sprintf("%.2f", ours / theirs)
                if (ours / theirs < 1.0) note = "  below 1.0"
            }
            printf "%-6s %-6s %-9s %-8s %12s %12s %7s  %s%s\n", k[1], k[2], k[3], k[4], ours, theirs, ratio, load[key], note
        }
    }' "$results"
