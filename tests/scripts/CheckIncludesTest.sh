#!/usr/bin/env bash
# Runs scripts/check-includes on a small tree of libraries: the clean tree passes, and each planted
# line below passes or fails as its row says, with the row's words in the report.
set -uo pipefail
check=${1:?usage: CheckIncludesTest.sh path/to/check-includes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The check runs once per row: a python3 reached through a version manager's shim starts a few
# shell scripts before the interpreter (a CPU second a run), so the interpreter itself goes first.
python=$(python3 -c 'import sys; print(sys.executable)')
PATH=$(dirname "$python"):$PATH

plant() { mkdir -p "$(dirname "$1")" && printf '%s\n' "$2" >> "$1"; }
clean_tree() {
    local t=$1
    plant "$t/platform/simd/CMakeLists.txt" 'add_library(mv_simd INTERFACE)'
    plant "$t/platform/simd/Lanes.h" 'inline auto Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }'
    plant "$t/platform/os/CMakeLists.txt" 'mv_library(mv_os SOURCES Files.cpp)'
    plant "$t/platform/os/Files.cpp" '#include <dlfcn.h>'
    plant "$t/common/CMakeLists.txt" 'mv_library(mv_common SOURCES Text.cpp DEPS mv_simd mv_os)'
    plant "$t/common/Text.h" '#pragma once'
    plant "$t/common/Text.cpp" '#include "platform/simd/Lanes.h"'
    plant "$t/common/Text.cpp" '#include <platform/os/Files.h>'
    plant "$t/engine/dsp/CMakeLists.txt" 'mv_library(mv_dsp SOURCES Osc.cpp PRIVATE_DEPS mv_common)'
    plant "$t/engine/dsp/Osc.h" '#pragma once'
    plant "$t/engine/dsp/Osc.h" 'class Osc {'
    plant "$t/engine/dsp/Osc.h" '};'
    plant "$t/engine/dsp/Osc.cpp" '#include <vector>'
    plant "$t/engine/dsp/Osc.cpp" '#include <engine/dsp/Osc.h>'
    plant "$t/engine/dsp/Osc.cpp" '#include "common/Text.h" // lanes come in through _mm_add_ps'
    plant "$t/engine/dsp/Osc.cpp" 'void Osc::Render(int frames) {}'
    plant "$t/tools/wavfile/CMakeLists.txt" 'mv_library(mv_wavfile SOURCES Wav.cpp DEPS mv_common)'
    plant "$t/tools/wavfile/Wav.h" '#pragma once'
    plant "$t/tools/vsthost/CMakeLists.txt" 'mv_library(mv_vsthost SOURCES Host.cpp DEPS mv_wavfile)'
    plant "$t/tools/vsthost/Host.cpp" '#include "tools/wavfile/Wav.h"'
    plant "$t/tools/vsthost/validate/CMakeLists.txt" 'mv_library(mv_validate SOURCES Check.cpp DEPS mv_vsthost)'
    plant "$t/tools/vsthost/validate/Check.h" '#pragma once'
    plant "$t/tests/tools/vsthost/validate/CheckTest.cpp" '#include "tools/vsthost/validate/Check.h"'
    plant "$t/tests/engine/dsp/OscTest.cpp" '#include "tools/vsthost/Host.h"'
    plant "$t/tests/engine/dsp/OscTest.cpp" 'auto x = _mm_setzero_ps();'
    # Every library folder has its tests.
    plant "$t/tests/platform/simd/LanesTest.cpp" '#include "platform/simd/Lanes.h"'
    plant "$t/tests/platform/os/FilesTest.cpp" '#include "platform/os/Files.h"'
    plant "$t/tests/common/TextTest.cpp" '#include "common/Text.h"'
    plant "$t/tests/tools/wavfile/WavTest.cpp" '#include "tools/wavfile/Wav.h"'
    plant "$t/tests/tools/vsthost/HostTest.cpp" '#include "tools/vsthost/Host.h"'
    # ... or, as this showcase, a line in the check's list saying why it has none.
    plant "$t/tools/uidemo/CMakeLists.txt" 'add_executable(uidemo main.cpp)'
}

# expect | file | planted line | words the report must hold (failures)
cases='
pass|engine/dsp/Osc.cpp|// _mm_mul_ps in a comment is no instruction|
fail|common/Text.cpp|#include "./engine/dsp/Osc.h"|includes "./engine/dsp/Osc.h" (engine/dsp/Osc.h) of mv_dsp, which mv_common does not link
fail|common/Text.cpp|#include "engine/./dsp/Osc.h"|of mv_dsp, which mv_common does not link
fail|tools/vsthost/Host.cpp|#include "validate/Check.h"|(tools/vsthost/validate/Check.h) of mv_validate, which mv_vsthost does not link
pass|tools/vsthost/validate/Check.cpp|#include "Check.h"|
fail|tools/vsthost/validate/Check.cpp|#include "../Host.h"|not with ".."
fail|engine/dsp/Osc.cc|#include "../../common/Text.h"|not with ".."
fail|engine/dsp/Osc.cc|float x = _mm_cvtss_f32(_mm_set_ss(1.0f));|engine/dsp/Osc.cc:1: float x = _mm_cvtss_f32
fail|engine/dsp/Osc.cxx|#include "tools/vsthost/Host.h"|of mv_vsthost, which mv_dsp does not link
fail|engine/dsp/Osc.c|#include <X11/Xlib.h>|Platform headers outside platform/
fail|tools/vsthost/Host.cc|void Osc::Render(int frames) {}|Members defined outside their class
fail|engine/dsp/Osc.cpp|    auto v = __builtin_ia32_addps(a, b);|Raw intrinsics outside platform/simd
fail|engine/dsp/Osc.h|    asm("movups %1, %0" : "=x"(x.v) : "m"(*p));|inline assembly on vector registers
fail|engine/dsp/Osc.h|    __asm__ volatile("movq %1, %0" : "=v"(x) : "m"(*p));|inline assembly on vector registers
fail|common/Text.h|    asm("cvttss2si %1, %0" : "=r"(r) : "x"(x));|common/Text.h:2: inline assembly on vector registers
fail|common/Text.h|    __asm("pxor %%xmm0, %%xmm0" ::: "xmm0");|inline assembly on vector registers
pass|platform/simd/Lanes.h|    asm("movups %1, %0" : "=x"(x.v) : "m"(*p));|
pass|platform/os/Files.cpp|void Set(unsigned v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }|
pass|engine/dsp/Osc.cpp|extern "C" void Entry() __asm__("main");|
fail|common/Text.cpp|#include <engine/dsp/Osc.h>|includes "engine/dsp/Osc.h" of mv_dsp, which mv_common does not link
fail|common/Text.cpp|#include "engine/dsp/Osc.h"|includes "engine/dsp/Osc.h" of mv_dsp, which mv_common does not link
fail|common/Text.cpp|#include "../engine/dsp/Osc.h"|not with ".."
fail|tools/wavfile/Wav.cpp|#include "tools/vsthost/Host.h"|of mv_vsthost, which mv_wavfile does not link
fail|tools/wavfile/Wav.cpp|#include <tools/vsthost/Host.h>|of mv_vsthost, which mv_wavfile does not link
fail|tools/vsthost/CMakeLists.txt|add_executable(vsthost main.cpp)|folder tools/vsthost holds two targets
fail|tools/demo/Render.cpp|int x;|tools/demo/, which is no library folder
fail|engine/dsp/Osc.cpp|#include "tests/support/Paths.h"|product code never includes tests
fail|engine/dsp/Osc.cpp|#include <dlfcn.h>|Platform headers outside platform/
fail|tests/engine/dsp/OscTest.cpp|#include <X11/Xlib.h>|Platform headers outside platform/
pass|tests/platform/os/FilesTest.cpp|#include <unistd.h>|
fail|engine/dsp/Osc.cpp|    auto y = _mm_add_ps(a, b);|engine/dsp/Osc.cpp:5: auto y = _mm_add_ps(a, b);
fail|engine/dsp/Osc.cpp|    const __m128d taps = t;|Raw intrinsics outside platform/simd
fail|engine/dsp/Osc.cpp|    const __m128i ticks = t;|Raw intrinsics outside platform/simd
fail|tools/vsthost/Host.cpp|#include <xmmintrin.h>|Raw intrinsics outside platform/simd
fail|common/Text.cpp|    s = _MM_SHUFFLE(2, 3, 0, 1);|Raw intrinsics outside platform/simd
fail|tools/vsthost/Host.cpp|void Osc::Render(int frames) {}|tools/vsthost/Host.cpp:2: void Osc::Render(int frames) {} (class Osc lives in engine/dsp/)
fail|tools/vsthost/Host.cpp|const char* Osc::Name() const { return ""; }|Members defined outside their class
pass|tools/vsthost/Host.cpp|void Render(Osc& osc, int frames) {}|
pass|tools/vsthost/Host.cpp|int Osc2::Count() { return 0; }|
pass|platform/simd/Lanes.h|inline auto Mask() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }|
fail|tests/engine/dsps/OscTest.cpp|int x;|tests/engine/dsps/: engine/dsps/ is no library folder
fail|tests/engine/OscTest.cpp|int x;|Test folders that mirror no library folder
pass|tests/engine/dsp/support/OscKit.h|#pragma once|
pass|tests/support/Paths.h|#pragma once|
fail|tools/wavfile/mix/CMakeLists.txt|mv_library(mv_mix SOURCES Mix.cpp DEPS mv_wavfile)|tools/wavfile/mix/ (mv_mix): put its tests in tests/tools/wavfile/mix/
fail|tests/tools/uidemo/FormTest.cpp|int x;|tools/uidemo/ has tests/tools/uidemo/ now: drop it from the list
'

failed=0
clean_tree "$work/clean"
if ! out=$("$check" "$work/clean" 2>&1); then
    echo "FAIL: the clean tree is refused:"; echo "$out"; failed=1
fi
n=0
while IFS='|' read -r expect file line words; do
    [ -n "$expect" ] || continue
    n=$((n + 1))
    tree="$work/case$n"
    cp -r "$work/clean" "$tree"
    plant "$tree/$file" "$line"
    out=$("$check" "$tree" 2>&1)
    status=$?
    if [ "$expect" = pass ] && [ $status -ne 0 ]; then
        echo "FAIL: '$line' in $file is refused:"; echo "$out"; failed=1
    elif [ "$expect" = fail ] && [ $status -eq 0 ]; then
        echo "FAIL: '$line' in $file passes"; failed=1
    elif [ "$expect" = fail ] && ! grep -qF -- "$words" <<< "$out"; then
        echo "FAIL: '$line' in $file: the report lacks '$words':"; echo "$out"; failed=1
    fi
done <<< "$cases"
[ $failed -eq 0 ] && echo "check-includes: clean tree and $n planted lines as expected"
exit $failed
