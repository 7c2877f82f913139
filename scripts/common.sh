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
