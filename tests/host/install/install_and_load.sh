#!/usr/bin/env bash
# install_and_load.sh <source dir> <build dir> <vst3 host test> <clap host test>
set -euo pipefail
src="$1"; build="$2"; vst3_host="$3"; clap_host="$4"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# As a user (not root) would: the folders under the home that hosts scan.
HOME="$home" KORVATH_INSTALL_SKIP_BUILD=1 KORVATH_BUILD_DIR="$build" \
    KORVATH_VST3_DIR="$home/.vst3" KORVATH_CLAP_DIR="$home/.clap" KORVATH_BIN_DIR="$home/.local/bin" \
    bash "$src/scripts/install.sh"

vst3="$home/.vst3/Korvath.vst3/Contents/x86_64-linux/Korvath.so"
clap="$home/.clap/Korvath.clap"
app="$home/.local/bin/Korvath"
fail=0
[ -x "$app" ] || { echo "missing or not executable: $app"; fail=1; }
for f in "$vst3" "$clap" "$app"; do
    [ -f "$f" ] || { echo "missing: $f"; fail=1; continue; }
    if readelf -S "$f" | grep -q '\.debug_'; then echo "debug information left in $f"; fail=1; fi
done
[ "$fail" -eq 0 ] || exit 1

exports() { nm -D --defined-only "$1" | awk '{print $NF}' | sort | tr '\n' ' '; }
[ "$(exports "$vst3")" = "GetPluginFactory ModuleEntry ModuleExit " ] || { echo "VST3 exports: $(exports "$vst3")"; exit 1; }
[ "$(exports "$clap")" = "clap_entry " ] || { echo "CLAP exports: $(exports "$clap")"; exit 1; }

echo "== the installed VST3 through JUCE's hosting"
KORVATH_VST3_PATH="$home/.vst3/Korvath.vst3" "$vst3_host" --gtest_brief=1
echo "== the installed CLAP through clap_entry"
KORVATH_CLAP_PATH="$clap" "$clap_host" --gtest_brief=1 \
    --gtest_filter='ClapHost.EntryFactoryAndDescriptor:ClapHost.ParameterIdsAndInfos:ClapHost.StateSavedChangedRestoredThroughShortStreams'
echo "== the installed application"
bash "$src/tests/host/standalone/standalone_smoke.sh" "$app"
