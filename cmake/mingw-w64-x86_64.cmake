# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain (posix threads, so that
# std::thread and std::mutex work). Tools that run during the build, such as juceaide, stay the
# build host's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVATH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVATH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVATH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVATH_MINGW_TRIPLE}-windres)

# Target libraries come from the mingw sysroot and from KORVATH_WIN_DEPS_PREFIX, where
# scripts/windows.sh installs what Debian does not package for mingw (libpng, libjpeg, GoogleTest).
set(KORVATH_WIN_DEPS_PREFIX "$ENV{KORVATH_WIN_DEPS_PREFIX}" CACHE PATH "Prefix of the static Windows libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${KORVATH_MINGW_TRIPLE})
if(KORVATH_WIN_DEPS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${KORVATH_WIN_DEPS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# JUCE's CMake support and juceaide are the build host's.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's CMake package")

# GCC on 64-bit Windows cannot align the stack beyond 16 bytes, so AVX register spills in the
# run-time-selected AVX2 loops must not use aligned moves.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Link the C and C++ runtimes and winpthread statically so that the deliverables need no DLLs
# beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
