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

# zeda_floor(NAME SOURCES file... [LINKS target...] [TESTS file...])
# One static library per floor, its sources listed, linking only the floors below.
function(zeda_floor name)
  cmake_parse_arguments(FLOOR "" "" "SOURCES;LINKS;TESTS" ${ARGN})
  if(FLOOR_SOURCES)
    list(TRANSFORM FLOOR_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    add_library(${name} STATIC ${FLOOR_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${ZEDA_WARNINGS})
    target_link_libraries(${name} PUBLIC zeda_exact_math ${FLOOR_LINKS})
  else()  # headers only
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE zeda_exact_math ${FLOOR_LINKS})
  endif()
  if(FLOOR_TESTS)
    list(TRANSFORM FLOOR_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_property(GLOBAL APPEND PROPERTY ZEDA_TEST_SOURCES ${FLOOR_TESTS})
  endif()
endfunction()
