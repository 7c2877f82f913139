#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Extra arguments go to
# ctest (for example: -R KRSettingsTest). Tests run offscreen, with a private
# session bus and an unlocked keyring of their own, and never touch your files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

quillby_install_packages
quillby_build

# Reference data that must stay outside the repository; tests that need it skip without it.
if test_data="$("$QUILLBY_ROOT/scripts/fetch-test-data.sh")"; then
    export QUILLBY_TEST_DATA="$test_data"
fi

quillby_ctest "$QUILLBY_BUILD" "$@"

# The whole suite (no ctest arguments) also runs every fuzz target for a short
# while on its seeds: an input that crashes a parser fails the build.
if [ $# -eq 0 ]; then
    "$QUILLBY_ROOT/scripts/fuzz.sh"
fi
