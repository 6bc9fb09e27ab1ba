# Shared by the Ardour checks (sourced): Ardour 7's headless Lua session tool with the dummy audio
# backend, in a home of its own, with the engine copied into a private VST folder.
#   ardour_setup ENGINE MODE     MODE single or multi (the engine's settings choose it); sets $work
#   ardour_run STEP ARGS...      runs ardour-session.lua with ARGS; its output kept for a failure
# MV_KEEP_WORK=1 keeps the work folder. MV_ARDOUR_WRAP, a command the session tool runs under (a memory
# checker, as scripts/ardour-memcheck sets it), and MV_ARDOUR_TIMEOUT, each step's bound in seconds
# (120), are for runs by hand.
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
# times, each retry said and started afresh: a step that creates a session from an empty folder, one
# that opens it from the session as it was before the first attempt.
# The heap aborts seen at an export's close ("double free or corruption", "free(): invalid next
# size", with any instrument or none) were the session script's doing: Lua objects collected after
# the session had closed, and the export's objects freed while the process thread still tore the
# export down; ardour-session.lua now closes a session only after both are over (valgrind named
# the first in ~IO and ~Stripable). Should Ardour still crash, the session tool runs with a crash
# reporter preloaded (ardour-crash-report.c), which names the files (and nearest symbols) of the
# crashing thread's frames: a crash with a frame in the plug-in fails the check at once;
# one that is Ardour's own in every attempt skips it (status 77), naming the crash. Any other failure
# (a hang, an error, a wrong result) fails.
crash_report=$work/ardour-crash-report.so
cc -shared -fPIC -O1 -o "$crash_report" "$ardour_here/ardour-crash-report.c" || {
    echo "cannot build the crash reporter"
    exit 1
}

ardour_run() {
    local step=$1
    shift
    local session=$2 kept= attempt status crashes=0 crash=
    if [[ $1 != create && -d $session ]]; then
        kept=$work/kept-$step
        rm -rf "$kept"
        cp -a "$session" "$kept"
    fi
    for attempt in 1 2 3; do
        status=0
        # shellcheck disable=SC2086 # the wrapper is a command with its options
        (cd "$work" && timeout "${MV_ARDOUR_TIMEOUT:-120}" env LD_PRELOAD="$crash_report${LD_PRELOAD:+:$LD_PRELOAD}" \
            ${MV_ARDOUR_WRAP:-} "$ardour_lib/luasession" "$ardour_here/ardour-session.lua" "$@") \
            >"$work/$step.out" 2>&1 || status=$?
        [[ $status -eq 0 ]] && return 0
        echo "Ardour failed at: $step (attempt $attempt of 3, status $status)"
        # The next attempt writes the same file; a kept work folder keeps each.
        [[ -z ${MV_KEEP_WORK:-} ]] || cp "$work/$step.out" "$work/$step-attempt$attempt.out"
        grep -v '^ardour-crash-' "$work/$step.out" | tail -n 5 || true
        if grep -qF "ardour-crash-frame: $work/vst/" "$work/$step.out"; then
            echo "the crash is in the plug-in:"
            grep '^ardour-crash-' "$work/$step.out" | head -n 24 || true
            exit 1
        fi
        # A memory checker's report (AddressSanitizer, UBSan, valgrind) with a frame in the plug-in
        # (its file, or a function of the engine's namespace where the frame is symbolized) is the
        # plug-in's fault, whichever thread's free or check found it.
        if grep -qE 'ERROR: AddressSanitizer|runtime error:|^==[0-9]+== [A-Z]' "$work/$step.out" &&
            grep -E '^ *#[0-9]+ 0x|^==[0-9]+== +(at|by) 0x' "$work/$step.out" |
            grep -qE "$work/vst/| mv::"; then
            echo "a memory checker names the plug-in:"
            sed -En '/ERROR: AddressSanitizer|runtime error:|^==[0-9]+== (Invalid|Conditional|Use of|Mismatched|Syscall|Source)/,$p' \
                "$work/$step.out" | head -n 60 || true
            exit 1
        fi
        if grep -q '^ardour-crash-signal:' "$work/$step.out"; then
            crashes=$((crashes + 1))
            crash="signal $(grep -m1 '^ardour-crash-signal:' "$work/$step.out" | cut -d' ' -f2 || true)"
            crash+=" in $(grep '^ardour-crash-frame:' "$work/$step.out" | grep -v 'libc\.so\|ardour-crash-report' |
                head -n 1 | cut -d' ' -f2 || true)"
        fi
        if [[ $1 == create ]]; then
            rm -rf "$session"
        elif [[ -n $kept ]]; then
            rm -rf "$session"
            cp -a "$kept" "$session"
        fi
    done
    grep -v '^ardour-crash-frame:' "$work/$step.out" | tail -n 30 || true
    if ((crashes == 3)); then
        echo "skipped: Ardour itself crashed at $step in all 3 attempts ($crash), not in the plug-in"
        exit 77
    fi
    exit 1
}
