#!/bin/sh
# Runs the shell blocks of docs/host-guide.md as written, in the order
# written, in one shell, from the root of a fresh clone of this checkout,
# with HOME a folder of its own: a guide whose commands fail fails here.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/clone"
# The working tree's own guide and examples, so that uncommitted edits are
# what is checked.
cp "$root/docs/host-guide.md" "$work/clone/docs/host-guide.md"
awk '/^```sh$/ {inside = 1; next} /^```$/ {inside = 0; next} inside {print}' \
    "$root/docs/host-guide.md" >"$work/guide.sh"
mkdir -p "$work/home"
cd "$work/clone"
HOME="$work/home" ZQ_JOBS="${ZQ_JOBS:-4}" sh -eux "$work/guide.sh" >"$work/guide.log" 2>&1 || {
    cat "$work/guide.log"
    echo "FAIL: the host guide's commands stop (see above)"
    exit 1
}
grep -q '^  ' "$work/guide.log" || { cat "$work/guide.log"; echo "FAIL: the guide's hosts print no cells"; exit 1; }
echo "ok: the host guide's $(grep -c '' "$work/guide.sh") commands run as written"
