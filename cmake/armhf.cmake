# 32-bit ARM Linux with hardware floating point, ARMv7 (Debian armhf):
# scripts/cross armhf.
set(TAVROLINE_DEB_ARCH armhf)
set(TAVROLINE_TRIPLET arm-linux-gnueabihf)
set(TAVROLINE_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
