# What differs between the targets: 32-bit code generation, the emulator that runs cross-built
# tests, GoogleTest built from source for targets the system library does not serve, and the
# build-time tools that must run on the build machine.

if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86|X86|i.86")
    # Float arithmetic in SSE registers as in 64-bit builds, not in the x87 unit with its wider
    # intermediates, so MXCSR governs it and results match. SSE2 is named on its own: code that runs
    # before the processor test turns SSE3 off, which would take the SSE2 it implies with it.
    add_compile_options(-msse2 -mfpmath=sse)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        # 64-bit file offsets and inode numbers: without them stat and readdir fail on large
        # file systems and on file systems with 64-bit inodes (overlay, XFS).
        add_compile_definitions(_FILE_OFFSET_BITS=64)
    endif()
    if(WIN32)
        # Windows only promises a 4-byte aligned stack to a 32-bit DLL's entries and threads.
        add_compile_options(-mincoming-stack-boundary=2)
    endif()
endif()

if(WIN32 AND MINGW)
    # M_PI and its kin are not declared in strict C++ mode without _USE_MATH_DEFINES.
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601 _USE_MATH_DEFINES)
    if(CMAKE_CROSSCOMPILING AND MV_WINE64 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        # Tests run without a display in a Wine prefix of their own under the build tree.
        set(MV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
        set(CMAKE_CROSSCOMPILING_EMULATOR
            ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            WINEPREFIX=${MV_WINE_PREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
            ${MV_WINE64})
    endif()
endif()

# Layers that need libraries only native Linux builds have here (XCB, RtAudio, JACK, RtMidi), and
# the host program and tools built on them; other targets leave them out.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
    set(mv_linux_layers ON)
else()
    set(mv_linux_layers OFF)
endif()
# The window layer is built everywhere (the editor and its offscreen backend need it); its X11
# backend only where XCB is.
option(MV_UI "Build the window layer (platform/ui)" ON)
option(MV_UI_X11 "Give the window layer its X11 backend (XCB)" ${mv_linux_layers})
option(MV_AUDIO "Build the audio layer (platform/audio: RtAudio, JACK)" ${mv_linux_layers})
option(MV_MIDI "Build the MIDI layer (platform/midi: RtMidi)" ${mv_linux_layers})
option(MV_HOST_APP "Build the host program (host/) and the tools that link it" ${mv_linux_layers})
# mv_area_enabled(dir var): whether an area of the tree is built for this target.
function(mv_area_enabled dir var)
    set(on ON)
    if(dir MATCHES "(^|/)platform/ui$" AND NOT MV_UI)
        set(on OFF)
    elseif(dir MATCHES "(^|/)platform/(audio|jackprobe)$" AND NOT MV_AUDIO)
        set(on OFF)
    elseif(dir MATCHES "(^|/)platform/midi$" AND NOT MV_MIDI)
        set(on OFF)
    elseif(dir MATCHES "(^|/)host/(audio|app|windows|dolvane)$" AND NOT (MV_HOST_APP AND MV_AUDIO AND MV_MIDI))
        set(on OFF)
    elseif(dir MATCHES "(^|/)host/sequence$" AND NOT (MV_HOST_APP AND MV_AUDIO AND MV_MIDI))
        set(on OFF)
    endif()
    set(${var} ${on} PARENT_SCOPE)
endfunction()

# The system's GoogleTest serves native builds only; other targets build it from its sources.
set(MV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(MV_TESTS AND CMAKE_CROSSCOMPILING AND NOT TARGET GTest::gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${MV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Tools that run during the build, and the reference builds the tests compare with, are built for
# the build machine.
if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(mv_host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
    # The build tools use no precompiled header: ccache alone (the project's launcher is a command
    # list, which one -D argument cannot carry).
    set(mv_host_launcher "")
    if(CCACHE_PROGRAM)
        set(mv_host_launcher ${CCACHE_PROGRAM})
    endif()
    ExternalProject_Add(mv_host_tools
        SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/host-tools
        BINARY_DIR ${mv_host_tools_dir}
        CMAKE_ARGS -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_SOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DMV_GENERATED_INCLUDE=${MV_GENERATED_INCLUDE}
            -DCMAKE_CXX_COMPILER_LAUNCHER=${mv_host_launcher}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${mv_host_tools_dir}/mv_wavegen ${mv_host_tools_dir}/mv_patchfields)
    if(NOT MV_WAVEGEN)
        set(MV_WAVEGEN ${mv_host_tools_dir}/mv_wavegen)
    endif()
    set(MV_HOST_PATCHFIELDS ${mv_host_tools_dir}/mv_patchfields)
endif()
