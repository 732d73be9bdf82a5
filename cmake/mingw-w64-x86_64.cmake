# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, which std::thread needs). Libraries are looked up in the mingw
# root and in the folders of CMAKE_PREFIX_PATH (scripts/windows/dependencies.sh
# builds one), never in the build machine's own folders.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNEL_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNEL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNEL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNEL_MINGW_HOST}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNEL_MINGW_HOST} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Archives without time stamps, owners or modes, so that the same objects
# give the same archive (Debian's binutils default to that; this says so).
# The rules are set after CMake's platform files, which would replace them;
# scripts/windows/dependencies.sh builds with this file too.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/deterministic_archives.cmake)
