#!/usr/bin/env bash
# Runs the tests under the sanitizers, each in a build folder of its own:
#   - the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
#     (build-asan/);
#   - the suites whose work crosses threads (the HTTP client, notes sync, the
#     prompt runner, the model downloader, uploads) under ThreadSanitizer
#     (build-tsan/).
# Any report fails the run. Arguments go to ctest in both passes (for example
# -R HttpClientTest); QUILLBY_SANITIZE_PASSES=asan or =tsan runs one pass.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

quillby_install_packages

if test_data="$("$QUILLBY_ROOT/scripts/fetch-test-data.sh")"; then
    export QUILLBY_TEST_DATA="$test_data"
fi

suppressions="$QUILLBY_ROOT/scripts/sanitizers"
passes="${QUILLBY_SANITIZE_PASSES:-asan tsan}"
# Instrumented tests run several times slower.
export QUILLBY_TEST_TIMEOUT="${QUILLBY_TEST_TIMEOUT:-900}"
# The web engine's own processes are not instrumented; they run as they are.
export QTWEBENGINE_DISABLE_SANDBOX=1
status=0

if [[ " $passes " == *" asan "* ]]; then
    QUILLBY_BUILD="$QUILLBY_ROOT/build-asan" quillby_build \
        -DQUILLBY_SANITIZE=address,undefined -DQUILLBY_BUILD_BENCHMARKS=OFF
    echo "AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite"
    # The web engine's own code frees one of its objects with the size of
    # another type when a page is destroyed (libQt6WebEngineCore, under
    # ~WebContentsAdapter), and AddressSanitizer cannot suppress that check for
    # one library, so it is off for the whole pass. Our own deletes through a
    # base without a virtual destructor are warned about by the compiler
    # (-Wdelete-non-virtual-dtor, part of -Wall).
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:new_delete_type_mismatch=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
        quillby_ctest "$QUILLBY_ROOT/build-asan" "$@" || status=1
fi

if [[ " $passes " == *" tsan "* ]]; then
    QUILLBY_BUILD="$QUILLBY_ROOT/build-tsan" quillby_build \
        -DQUILLBY_SANITIZE=thread -DQUILLBY_BUILD_BENCHMARKS=OFF
    threaded='HttpClient|KRClient|Notes|QBRobotsPromptRunner|QBRobotsEngine|ModelDownload|QBRobotsController|Upload|Dispatch'
    echo "ThreadSanitizer: the suites whose work crosses threads ($threaded)"
    args=("$@")
    [ ${#args[@]} -eq 0 ] && args=(-R "$threaded")
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
        quillby_ctest "$QUILLBY_ROOT/build-tsan" "${args[@]}" || status=1
fi

exit "$status"
