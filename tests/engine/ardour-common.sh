# Shared by the Ardour checks (sourced): Ardour 7's headless Lua session tool with the dummy audio
# backend, in a home of its own, with the engine copied into a private VST folder.
#   ardour_setup ENGINE MODE     MODE single or multi (the engine's settings choose it); sets $work
#   ardour_run STEP ARGS...      runs ardour-session.lua with ARGS; its output kept for a failure
# MV_KEEP_WORK=1 keeps the work folder.
# Exits 77 (skipped) when Ardour 7 is not installed.

ardour_lib=/usr/lib/ardour7
if [[ ! -x $ardour_lib/luasession || ! -x $ardour_lib/ardour-vst-scanner ]]; then
    echo "Ardour 7 is not installed: skipped"
    exit 77
fi
command -v python3 >/dev/null || { echo "python3 is missing"; exit 1; }
ardour_here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

work=$(mktemp -d "${TMPDIR:-/tmp}/ardour-check.XXXXXX")
[[ -n ${MV_KEEP_WORK:-} ]] || trap 'rm -rf "$work"' EXIT

ardour_setup() {
    local engine=$1 mode=$2
    # A home of its own: Ardour's settings, scripts and plug-in cache, the engine's settings and log.
    export HOME=$work/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
    mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_DATA_HOME/Mervalunda" "$work/vst"
    if [[ $mode == multi ]]; then
        printf '[Engine]\r\nDAWThreading=1\r\n' >"$XDG_DATA_HOME/Mervalunda/Mervalunda.ini"
    else
        printf '[Engine]\r\n' >"$XDG_DATA_HOME/Mervalunda/Mervalunda.ini"
    fi
    cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF
    cp "$ardour_here/ardour-held-chord.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
    cp "$engine" "$work/vst/"
    # Ardour's scan cache keeps whole seconds: a library scanned within the second it was copied
    # reads as changed since the scan, and Ardour then lists nothing. The copy is dated back.
    touch -d "@$(($(date +%s) - 5))" "$work/vst/Mervalunda.so"
    if [[ -d $(dirname "$engine")/MervalundaPatches ]]; then
        cp -r "$(dirname "$engine")/MervalundaPatches" "$work/vst/"
    fi
    export LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    export ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=$ardour_lib
    export VAMP_PATH=$ardour_lib/vamp LXVST_PATH=$work/vst
    # Ardour lists only what its scanner has indexed.
    "$ardour_lib/ardour-vst-scanner" -f -q "$work/vst/Mervalunda.so" || {
        echo "Ardour cannot scan the engine"
        exit 1
    }
}

# Ardour 7.3's session tool sometimes aborts or hangs on its own, so a failed step is tried three
# times and each retry is said; a step that creates a session starts again from an empty folder.
# An export, once its file is written, aborts at the session's close with a corrupted heap (glibc's
# "free(): invalid next size", "double free or corruption"): on a loaded machine in 5 of 30 runs
# with this engine, 12 of 30 with amsynth and 6 of 30 with no plug-in on the track; the backtraces
# taken stop in Ardour's own export teardown (its port export channels, the loudness analyser).
# Ardour's fault, not the engine's.
ardour_run() {
    local step=$1
    shift
    local attempt
    for attempt in 1 2 3; do
        if (cd "$work" && timeout 120 "$ardour_lib/luasession" "$ardour_here/ardour-session.lua" "$@") \
            >"$work/$step.out" 2>&1; then
            return 0
        fi
        echo "Ardour failed at: $step (attempt $attempt of 3)"
        tail -n 5 "$work/$step.out"
        [[ $1 == create ]] && rm -rf "$2"
    done
    tail -n 30 "$work/$step.out"
    exit 1
}
