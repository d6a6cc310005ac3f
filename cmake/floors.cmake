# SPDX-License-Identifier: MIT
# Build rules shared by every floor of zeda.

# The figures are computed with a 64-bit significand and rounded to float at every
# store; any reassociation, contraction or fast-math shortcut changes the pixels.
# These flags are part of the program's meaning, so every target that includes its
# headers gets them.
add_library(zeda_exact_math INTERFACE)
target_compile_options(zeda_exact_math INTERFACE -ffp-contract=off -fno-fast-math)
# WebAssembly has one rounding mode only, and its compiler warns about the flag.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Emscripten")
  target_compile_options(zeda_exact_math INTERFACE -frounding-math)
else()
  # The program ends by exceptions (ProgramEnd, EnterPlayback); emscripten leaves
  # catching them out unless every object and the link ask for it.
  add_compile_options(-fexceptions)
  add_link_options(-fexceptions)
endif()

if(ZEDA_SANITIZE)
  target_compile_options(zeda_exact_math INTERFACE -fsanitize=address,undefined
                                                   -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(zeda_exact_math INTERFACE -fsanitize=address,undefined)
endif()

# The project's own warnings, for its own sources only.
set(ZEDA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(ZEDA_WERROR)
  list(APPEND ZEDA_WARNINGS -Werror)
  if(ZEDA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The instrumentation hides initialisations and bounds from GCC's flow
    # analysis, which then warns about code that is fine.
    list(APPEND ZEDA_WARNINGS -Wno-maybe-uninitialized -Wno-array-bounds)
  endif()
endif()

# The tests of every floor go into one test program; a floor adds its own.
define_property(GLOBAL PROPERTY ZEDA_TEST_SOURCES BRIEF_DOCS "unit tests" FULL_DOCS "unit tests")

# The table of the floors (cmake/floors.txt): for each target its floor's folder
# and the floors it stands on; and ZEDA_FLOORS, the floors in the table's order,
# from the bottom up.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/floors.txt zeda_floor_lines REGEX "^[a-z]")
set(ZEDA_FLOORS)
foreach(line ${zeda_floor_lines})
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields floor target)
  if(NOT target STREQUAL "-")
    list(APPEND ZEDA_FLOORS ${floor})
    set(ZEDA_FLOOR_OF_${target} ${floor})
    string(REPLACE "/" "_" key ${floor})
    set(ZEDA_TARGET_OF_${key} ${target})
    set(ZEDA_BELOW_${target} ${fields})
  endif()
endforeach()

# The include folder of one floor: a folder of the build holding only that floor's
# folder, so that "pc/display.h" is found only by the targets that stand on pc.
function(zeda_floor_include_root target out)
  set(floor ${ZEDA_FLOOR_OF_${target}})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${floor} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${floor})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${floor} ${root}/${floor} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Links `target` to the floors its line of the table names, those built here. A
# floor that is a module (cmake/modules.cmake) lends only its headers: its code is
# loaded at run time.
function(zeda_floor_links target scope)
  if(NOT DEFINED ZEDA_FLOOR_OF_${target})
    message(FATAL_ERROR "${target} is on no line of cmake/floors.txt")
  endif()
  foreach(below ${ZEDA_BELOW_${target}})
    string(REPLACE "/" "_" key ${below})
    set(floor_target ${ZEDA_TARGET_OF_${key}})
    if(NOT TARGET ${floor_target})
      continue()
    endif()
    get_property(module TARGET ${floor_target} PROPERTY ZEDA_MODULE)
    if(module)
      zeda_floor_include_root(${floor_target} root)
      target_include_directories(${target} ${scope} ${root})
    else()
      target_link_libraries(${target} ${scope} ${floor_target})
    endif()
  endforeach()
endfunction()

# zeda_floor(NAME SOURCES file... [LINKS library...] [TESTS file...])
# One library per floor, its sources listed, linking the floors below it that the
# table names and the outside libraries in LINKS.
function(zeda_floor name)
  cmake_parse_arguments(FLOOR "" "" "SOURCES;LINKS;TESTS" ${ARGN})
  zeda_floor_include_root(${name} root)
  if(FLOOR_SOURCES)
    list(TRANSFORM FLOOR_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    add_library(${name} STATIC ${FLOOR_SOURCES})
    target_include_directories(${name} PUBLIC ${root})
    target_compile_options(${name} PRIVATE ${ZEDA_WARNINGS})
    target_link_libraries(${name} PUBLIC zeda_exact_math ${FLOOR_LINKS})
    zeda_floor_links(${name} PUBLIC)
  else()  # headers only
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE zeda_exact_math ${FLOOR_LINKS})
    zeda_floor_links(${name} INTERFACE)
  endif()
  if(FLOOR_TESTS)
    list(TRANSFORM FLOOR_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_property(GLOBAL APPEND PROPERTY ZEDA_TEST_SOURCES ${FLOOR_TESTS})
  endif()
endfunction()

# A program on a floor of its own (the browser's): its floor's include folder and
# the floors below it.
function(zeda_floor_program name)
  zeda_floor_include_root(${name} root)
  target_include_directories(${name} PRIVATE ${root})
  target_compile_options(${name} PRIVATE ${ZEDA_WARNINGS})
  zeda_floor_links(${name} PRIVATE)
endfunction()
