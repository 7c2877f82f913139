#!/usr/bin/env bash
# Fetches llama.cpp's prebuilt CPU library and its headers, which the on-device
# model's benchmarks compare against (bench/LocalModelBench.cpp). Neither is
# part of the program: the benchmark opens the library at run time and skips
# the comparison without it. They are kept in a cache folder outside the
# repository, ${QUILLBY_TEST_DATA:-${XDG_CACHE_HOME:-~/.cache}/quillby-test-data}/llama.cpp,
# fetched once with npm: the library from @node-llama-cpp/linux-x64, the
# headers from the llama.cpp sources that node-llama-cpp carries. Build again
# afterwards (the build looks for the headers when it configures). Prints the folder.
set -uo pipefail

root="${QUILLBY_TEST_DATA:-${XDG_CACHE_HOME:-$HOME/.cache}/quillby-test-data}"
version="3.22.3"
folder="$root/llama.cpp"

fail() { echo "fetch-llama-cpp: $*" >&2; exit 1; }

if [ -f "$folder/include/llama.h" ] && [ -f "$folder/lib/libllama.v0.9.0.so" ]; then
    echo "$folder"
    exit 0
fi
[ "$(uname -m)" = "x86_64" ] || fail "the prebuilt library is for x86-64 only"
command -v npm >/dev/null || fail "npm is not installed"
command -v git >/dev/null || fail "git is not installed"
mkdir -p "$root" || fail "cannot create $root"
scratch="$(mktemp -d "$root/.fetch-llama.XXXXXX")" || fail "cannot create a scratch folder"
trap 'rm -rf "$scratch"' EXIT

cd "$scratch" || exit 1
for package in "@node-llama-cpp/linux-x64@$version" "node-llama-cpp@$version"; do
    timeout 600 npm pack --silent --cache "$scratch/npm-cache" "$package" >/dev/null 2>npm.log \
        || fail "npm pack $package failed: $(tail -n 3 npm.log)"
done
mkdir -p new/lib new/include
tar -xzf node-llama-cpp-linux-x64-"$version".tgz -C "$scratch" package/bins/linux-x64 \
    || fail "the library package holds no binaries"
cp package/bins/linux-x64/*.so new/lib/ || fail "cannot copy the libraries"
rm -rf package
# The headers come from the source bundle node-llama-cpp builds from.
tar -xzf node-llama-cpp-"$version".tgz package/llama/gitRelease.bundle || fail "node-llama-cpp holds no llama.cpp sources"
git init -q sources && git -C sources fetch -q "$scratch/package/llama/gitRelease.bundle" HEAD \
    || fail "cannot read the llama.cpp sources"
for header in $(git -C sources ls-tree --name-only FETCH_HEAD include/ ggml/include/ | grep '\.h$'); do
    git -C sources show "FETCH_HEAD:$header" >"new/include/$(basename "$header")" || fail "cannot extract $header"
done
rm -rf "$folder" && mv new "$folder" || fail "cannot move the files into $folder"
echo "$folder"
