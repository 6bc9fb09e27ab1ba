# Shared by the mingw-w64 toolchain files; MV_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${MV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MV_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every binary carries its compiler runtime (libgcc, libstdc++, winpthread), so a DLL or test
# program needs no file beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
    find_program(MV_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
    find_program(MV_WINE64 wine64)
endif()
