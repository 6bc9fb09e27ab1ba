# Helpers shared by every area's CMakeLists.

# mv_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose include root is the repository root, so headers are included
# as "common/CommonUnit.h", "platform/os/Thread.h" and so on.
function(mv_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    if(MV_UNITY)
        # Once the folder has given its sources their properties.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL mv_unity_batches [[${name}]])")
    endif()
endfunction()

# mv_unity_batches(target [size]) — the unity build (MV_UNITY): the target's sources compiled
# MV_UNITY_BATCH (or size) at a time, so each batch parses the headers once. CMake's own unity build
# includes the sources by absolute path, so the batches' text, and with it ccache's key, would differ
# in every checkout; these include them from the repository root. As in CMake's, a source with
# options, definitions or include folders of its own, or SKIP_UNITY_BUILD_INCLUSION, stays a unit of
# its own.
function(mv_unity_batches name)
    set(size ${MV_UNITY_BATCH})
    if(ARGC GREATER 1)
        set(size ${ARGV1})
    endif()
    get_target_property(sources ${name} SOURCES)
    set(alone "")
    set(batches "")
    set(text "")
    set(count 0)
    foreach(src IN LISTS sources)
        get_filename_component(path ${src} ABSOLUTE)
        set(own OFF)
        foreach(prop SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                INCLUDE_DIRECTORIES GENERATED)
            get_source_file_property(value ${src} ${prop})
            if(value)
                set(own ON)
            endif()
        endforeach()
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
        if(rel IN_LIST MV_UNITY_ALONE)
            set(own ON)
        endif()
        if(own OR NOT src MATCHES "\\.cpp$" OR rel MATCHES "^\\.\\.")
            list(APPEND alone ${src})
            continue()
        endif()
        string(APPEND text "#include \"${rel}\"\n")
        math(EXPR count "${count} + 1")
        if(count EQUAL size)
            list(LENGTH batches index)
            set(batch ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity_${index}.cpp)
            file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
            list(APPEND batches ${batch})
            set(text "")
            set(count 0)
        endif()
    endforeach()
    if(count GREATER 0)
        list(LENGTH batches index)
        set(batch ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity_${index}.cpp)
        file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
        list(APPEND batches ${batch})
    endif()
    set_property(TARGET ${name} PROPERTY SOURCES ${alone} ${batches})
endfunction()

# The test programs' own code is optimised lightly: what they test is the libraries, which keep the
# build type's optimisation; -O2 and -O3 on the test bodies cost about twice -O1's compile.
set(MV_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation options of the test programs' own sources")

# A test unit's cost is mostly the headers it parses and the precompiled header it loads, not its
# own code: the test programs' sources go in larger batches than the libraries'.
set(MV_TEST_UNITY_BATCH 16 CACHE STRING "Sources per batch of a test program when MV_UNITY is on")

# mv_test(name SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest executable registered as one CTest test.
function(mv_test name)
    if(NOT MV_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
    if(NOT TARGET GTest::gtest)
        find_package(GTest REQUIRED)
    endif()
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${name} PRIVATE ${MV_TEST_OPTIMIZE})
    if(MV_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        mv_clang_test_pch(pch)
        target_compile_options(${name} PRIVATE -include-pch ${pch})
    elseif(MV_TEST_PCH)
        # The toolkit's tests stand below the engine: its names are not all distinct from the part
        # record's.
        string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tests/engine/" engine_test)
        string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tests/gui/" toolkit_test)
        if(engine_test EQUAL 0 AND NOT toolkit_test EQUAL 0)
            mv_test_pch_owner(mv_engine_test_pch "${MV_ENGINE_TEST_PCH_HEADERS}")
            target_precompile_headers(${name} REUSE_FROM mv_engine_test_pch)
        else()
            mv_test_pch_owner(mv_test_pch "${MV_TEST_PCH_HEADERS}")
            target_precompile_headers(${name} REUSE_FROM mv_test_pch)
        endif()
    endif()
    if(MV_UNITY)
        cmake_language(EVAL CODE "cmake_language(DEFER CALL mv_unity_batches [[${name}]] ${MV_TEST_UNITY_BATCH})")
    endif()
    if(MV_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # After the batches are made: they are the units that read the header.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL mv_sources_depend_on [[${name}]] [[${pch}]])")
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "MV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
        TIMEOUT 600)
    if(A_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
    endif()
    mv_needs_emulator(${name})
endfunction()

# The precompiled header every test program reuses: parsing gtest.h was about half of a test unit's
# compile. Only gtest.h: no test includes gmock.h, and GCC maps the whole header file into every unit,
# so each further header (gmock, <filesystem>, ...) made units slower, not faster. Its owner is an
# executable like the tests (same -fPIE, same global options), so GCC and Clang accept it in every
# test unit; a test's own definitions (MV_ENGINE_LIBRARY=...) name macros the header does not use,
# which both allow (CMake adds -Winvalid-pch for GCC, which reports a unit that cannot use it).
set(MV_TEST_PCH_HEADERS <gtest/gtest.h>)
# The engine's test programs add the headers most of them parse: the part record, the voice and the
# plug-in object (each unit parsed them for several seconds, longer than the test code took).
set(MV_ENGINE_TEST_PCH_HEADERS <gtest/gtest.h> [["engine/patch/XPatch.h"]] [["engine/dsp/voice/XVoice.h"]]
    [["engine/dsp/voice/VoiceEngine.h"]] [["engine/core/XSynthCore.h"]] [["engine/core/XMulti.h"]])
function(mv_test_pch_owner owner headers)
    if(TARGET ${owner})
        return()
    endif()
    set(anchor ${CMAKE_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${anchor} CONTENT "// The owner of a precompiled header of the test programs.\n")
    add_executable(${owner} EXCLUDE_FROM_ALL ${anchor})
    target_include_directories(${owner} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${owner} PRIVATE ${MV_TEST_OPTIMIZE})
    target_precompile_headers(${owner} PRIVATE ${headers})
    if(owner STREQUAL "mv_engine_test_pch")
        # This header records the paths of the project's headers in the folder it was built in, and
        # ccache keys it below CCACHE_BASEDIR: one served from another clone made every unit that
        # includes those headers again define them twice. Always built here; the units that use it
        # still hit the cache, as ccache hashes the header's bytes.
        set_target_properties(${owner} PROPERTIES CXX_COMPILER_LAUNCHER "")
    endif()
endfunction()

# Clang's test programs share a precompiled header of GoogleTest and the standard headers it
# includes, none of the project's. CMake's own one (as GCC's programs use) records the paths of the
# folder it was built in, and CMake hands it to a unit with -Xclang arguments that ccache neither
# rewrites nor reads: every test unit compiled again in a fresh clone, and one served from another
# clone named headers of a folder that may be gone. This one is built from standard input (so
# gtest.h stays a system header) in the working directory / and written to standard output (Clang
# records an output file's folder; a failed run leaves no file that looks built), so its bytes are
# the same in every folder; the driver's -include-pch hands it over, which ccache reads (it hashes
# the header's content; its depend mode, as it cannot preprocess a unit whose header came from
# standard input) and rewrites below CCACHE_BASEDIR. Its options are the test programs': a
# difference in language options makes Clang refuse it, not use it wrongly.
function(mv_clang_test_pch out)
    set(pch ${CMAKE_BINARY_DIR}/mv_test_gtest.pch)
    set(${out} ${pch} PARENT_SCOPE)
    if(TARGET mv_test_pch)
        return()
    endif()
    # An executable like the tests (same -fPIE, global options, GoogleTest's definitions) that lends
    # the command its options; it is never built.
    set(anchor ${CMAKE_BINARY_DIR}/mv_test_pch.cpp)
    file(CONFIGURE OUTPUT ${anchor} CONTENT "// Lends the test programs' options to their precompiled header.\n")
    add_executable(mv_test_pch_options EXCLUDE_FROM_ALL ${anchor})
    target_link_libraries(mv_test_pch_options PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(mv_test_pch_options PRIVATE ${MV_TEST_OPTIMIZE})
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
    list(APPEND flags ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${CMAKE_CXX_COMPILE_OPTIONS_VISIBILITY}hidden
         ${CMAKE_CXX_COMPILE_OPTIONS_VISIBILITY_INLINES_HIDDEN})
    set(defs "$<TARGET_PROPERTY:mv_test_pch_options,COMPILE_DEFINITIONS>")
    set(opts "$<TARGET_PROPERTY:mv_test_pch_options,COMPILE_OPTIONS>")
    add_custom_command(OUTPUT ${pch}
        COMMAND sh -c "cd / && echo '#include <gtest/gtest.h>' | \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0\"" ${pch}
            ${CMAKE_CXX_COMPILER} ${flags} "$<$<BOOL:${defs}>:-D$<JOIN:${defs},;-D>>" ${opts}
            ${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION}
            -Xclang -fno-pch-timestamp -fpch-instantiate-templates -Xclang -emit-pch
            -MD -MF ${pch}.d -MT ${pch} -x c++-header - -o -
        DEPFILE ${pch}.d
        COMMAND_EXPAND_LISTS VERBATIM
        COMMENT "Precompiling GoogleTest for the test programs")
    add_custom_target(mv_test_pch DEPENDS ${pch})
endfunction()

# mv_sources_depend_on(target file) — the target's units are compiled again when the file changes.
function(mv_sources_depend_on name file)
    get_target_property(sources ${name} SOURCES)
    set_property(SOURCE ${sources} APPEND PROPERTY OBJECT_DEPENDS ${file})
endfunction()

# mv_needs_emulator(test...) — a test that starts cross-built programs waits for the emulator's
# one-time set-up (the Wine prefix), so parallel first starts do not race to create it.
function(mv_needs_emulator)
    if(MV_WINE_PREFIX)
        get_property(made GLOBAL PROPERTY MV_WINE_PREFIX_TEST)
        if(NOT made)
            set_property(GLOBAL PROPERTY MV_WINE_PREFIX_TEST ON)
            add_test(NAME mv_wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot.exe --init)
            set_tests_properties(mv_wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
        endif()
        set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine_prefix)
    endif()
endfunction()

# mv_fuzz_target(name SOURCES ... [DEPS ...])
# A libFuzzer executable; .ci/run runs each briefly with the corpus in tests/fuzz/corpus/<name>.
function(mv_fuzz_target name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # scripts/fuzz builds these alone (target mv_fuzz_targets), not the programs and tools.
    if(NOT TARGET mv_fuzz_targets)
        add_custom_target(mv_fuzz_targets)
    endif()
    add_dependencies(mv_fuzz_targets ${name})
endfunction()

# mv_bench(name SOURCES ... [DEPS ...]) — a Google Benchmark executable.
function(mv_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# mv_display_test(name TIMEOUT seconds) — registers an executable that needs an X display: under
# xvfb-run (a private server; a missing display is then a failure) when it is installed.
function(mv_display_test name)
    cmake_parse_arguments(A "" "TIMEOUT" "" ${ARGN})
    find_program(MV_XVFB_RUN xvfb-run)
    if(MV_XVFB_RUN)
        add_test(NAME ${name} COMMAND ${MV_XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset"
                 $<TARGET_FILE:${name}> --gtest_brief=1)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "MV_REQUIRE_DISPLAY=1")
    else()
        add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
endfunction()
