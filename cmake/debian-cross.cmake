# Cross-building with Debian's cross compiler for TAVROLINE_TRIPLET against a
# sysroot of the target's Debian packages (scripts/cross makes one), given as
# -DCMAKE_SYSROOT=DIR. Included by the toolchain file of each architecture,
# which sets TAVROLINE_DEB_ARCH, TAVROLINE_TRIPLET, CMAKE_SYSTEM_PROCESSOR and
# TAVROLINE_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TAVROLINE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAVROLINE_TRIPLET}-g++)

if(NOT CMAKE_SYSROOT)
  message(FATAL_ERROR "A cross build for ${TAVROLINE_DEB_ARCH} needs -DCMAKE_SYSROOT=DIR: "
                      "scripts/cross ${TAVROLINE_DEB_ARCH} makes one and builds")
endif()

# Programs of this machine, libraries and headers of the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files alone, and the paths in them are
# taken as inside the sysroot.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_SYSROOT}/usr/lib/${TAVROLINE_TRIPLET}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The target's programs run on this machine under qemu-user, with the
# sysroot's dynamic loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVROLINE_QEMU} -L ${CMAKE_SYSROOT})
