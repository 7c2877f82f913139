#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillby against the local demo
# service (a stand-in for the real service, with a demo account whose sign-in
# token is "demo-token"), handing it the demo account's sign-in link: answer
# "Sign In" to "Sign in as @demo?" and the main window opens. Set
# QUILLBY_SERVICE_URL to use another service; other arguments go to the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

quillby_install_packages
quillby_build

service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${QUILLBY_SERVICE_URL:-}" ]; then
    address_file="$(mktemp)"
    # The demo's notes outlive a run of the demo, as they would on the service.
    notes_file="${XDG_DATA_HOME:-$HOME/.local/share}/quillby-local-service/notes.json"
    # QUILLBY_DEMO_MODEL_RATE (bytes a second) slows the model store down, so
    # that a download of the demo's tiny model can be watched.
    "$QUILLBY_BUILD/testing/quillby-local-service" --notes-file "$notes_file" \
        --model-bytes-per-second "${QUILLBY_DEMO_MODEL_RATE:-0}" >"$address_file" &
    service_pid=$!
    for _ in $(seq 1 100); do
        [ -s "$address_file" ] && break
        sleep 0.05
    done
    QUILLBY_SERVICE_URL="$(head -n 1 "$address_file")"
    rm -f "$address_file"
    export QUILLBY_SERVICE_URL
    # The demo service resizes the blog's photos itself, as the CDN would.
    export QUILLBY_CDN_URL="${QUILLBY_CDN_URL:-$QUILLBY_SERVICE_URL}"
    # The help pages the program links to, as far as the demo has them.
    export QUILLBY_HELP_URL="$QUILLBY_SERVICE_URL/help"
    # The demo's on-device model comes from the demo service's model store.
    export QUILLBY_MODEL_STORE_URL="$QUILLBY_SERVICE_URL/models/gemma-4/"
    echo "Local demo service at $QUILLBY_SERVICE_URL"
    echo "The demo's notes key (Notes asks for it once): qkey3f5a9c0e71d2b84663a0f1e95c27d8b4a6e13f09c58d72b1e4a69f30d7c2b815"
    [ $# -eq 0 ] && set -- "quillby://signin/demo-token"
fi

# The web engine refuses to run as root with its sandbox on; a demo on a root
# shell (a container, CI) runs without it.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: starting on a virtual screen (xvfb-run)."
    exec xvfb-run -a "$QUILLBY_BUILD/quillby" "$@"
fi
"$QUILLBY_BUILD/quillby" "$@"
