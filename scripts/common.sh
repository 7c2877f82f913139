# Shared steps of the set-up scripts: install what is missing, then build.
# Sourced, not run.

QUILLBY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUILLBY_BUILD="${QUILLBY_BUILD:-$QUILLBY_ROOT/build}"

quillby_install_packages() {
    local wanted missing=()
    mapfile -t wanted < <(grep -v '^\s*#' "$QUILLBY_ROOT/scripts/packages.txt" | grep -v '^\s*$')
    for pkg in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

quillby_build() {
    export CCACHE_BASEDIR="$QUILLBY_ROOT"
    export CCACHE_NOHASHDIR=1
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    cmake -S "$QUILLBY_ROOT" -B "$QUILLBY_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$QUILLBY_BUILD" --parallel "${QUILLBY_JOBS:-$(nproc)}" ${QUILLBY_BUILD_TARGET:+--target "$QUILLBY_BUILD_TARGET"}
}

# Runs ctest in a build folder (further arguments go to ctest), offscreen, with
# a HOME, XDG folders, a session bus and an unlocked keyring of its own, so
# that tests never touch the user's files or secrets.
quillby_ctest() {
    local build="$1"; shift
    local scratch
    scratch="$(mktemp -d)"
    mkdir -p "$scratch/home" "$scratch/runtime"
    chmod 700 "$scratch/runtime"
    local status=0
    # No DISPLAY: a locked keyring would otherwise ask for a password in a window.
    env -u DISPLAY -u WAYLAND_DISPLAY \
        HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
        XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
        QT_QPA_PLATFORM=offscreen \
        dbus-run-session -- bash -c '
            eval "$(echo | gnome-keyring-daemon --unlock --components=secrets)"
            export GNOME_KEYRING_CONTROL
            cd "$1"; shift
            exec ctest --output-on-failure --timeout "${QUILLBY_TEST_TIMEOUT:-300}" -j "${QUILLBY_JOBS:-$(nproc)}" "$@"
        ' bash "$build" "$@" || status=$?
    rm -rf "$scratch"
    return "$status"
}
