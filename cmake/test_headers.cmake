# SPDX-License-Identifier: MIT
include_guard(GLOBAL)

# Most of a test file's build is gtest's header: zeda_precompile_gtest(TARGET
# SOURCES...) compiles it once for all of TARGET's test files (every one includes it
# first anyway). GCC 12 sees std::string copies out of bounds in two of them when the
# header comes precompiled (a false report of -Warray-bounds it does not make with the
# header read as text): those two read it as text.
function(zeda_precompile_gtest target)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  set(reading_gtest keyboard_test.cpp help_overlay_test.cpp)
  foreach(source IN LISTS ARGN)
    get_filename_component(file ${source} NAME)
    if(file IN_LIST reading_gtest)
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
