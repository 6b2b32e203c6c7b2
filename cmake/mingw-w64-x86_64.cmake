# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...   (scripts/test-windows.sh)
# libstdc++, libgcc and winpthreads are linked statically into every program and into the
# .pyd, so they need only Windows' own DLLs (and the .pyd python39.dll).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVRIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVRIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRIX_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${TAVRIX_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${TAVRIX_MINGW_TRIPLE}-objdump)
set(CMAKE_OBJCOPY ${TAVRIX_MINGW_TRIPLE}-objcopy)

# Libraries and headers come from the cross tree only; the host's /usr/include (where
# Asio lives) is never searched: the build puts Asio's headers alone on the path.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
