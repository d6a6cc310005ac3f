# SPDX-License-Identifier: MIT
# Builds zeda for 64-bit ARM Linux (a Raspberry Pi 3 or later with a 64-bit system, an
# ARM laptop) with Debian's cross compiler and the arm64 libraries of its multiarch
# archive: `make cross-aarch64`, or
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Programs built here run on this machine through qemu-user, which is how ctest
# and tools/run-aarch64 start them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZEDA_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZEDA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZEDA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZEDA_CROSS_TRIPLET})

# The cross compiler brings its own copy of the C library in /usr/aarch64-linux-gnu;
# every other arm64 library is a multiarch package under /usr/lib/aarch64-linux-gnu,
# with its headers in /usr/include. Both roots are searched for libraries, headers
# and package configurations; programs (code generators, pkg-config) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEDA_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the arm64 package files and the architecture-independent ones,
# never the host's, whose library paths would link x86-64 objects.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZEDA_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# ctest, gtest_discover_tests and try_run start the cross-built programs through
# qemu-user. Their loader and C library must be the multiarch ones under /lib, which
# the arm64 libraries come with: the cross compiler's copy is another build of the
# C library, and a program started by its loader that then maps the multiarch libc
# (as every arm64 library pulls it in) loops for ever in its first fork or thread,
# as the two disagree on the loader's internal lists. `-L /` says so, since qemu's
# default root may be set to point at the cross compiler's copy.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /)
