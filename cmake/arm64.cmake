# 64-bit ARM Linux (Debian arm64): scripts/cross arm64.
set(TAVROLINE_DEB_ARCH arm64)
set(TAVROLINE_TRIPLET aarch64-linux-gnu)
set(TAVROLINE_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
