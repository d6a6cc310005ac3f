# SPDX-License-Identifier: MIT
# The parts of zeda that are loaded at run time, only when a run uses them: the
# window (SDL2) and the video recorder (FFmpeg). Each is a shared object of its own,
# installed in $libdir/zeda/ and built into modules/ beside the program, where the
# program finds it through its own file (/proc/self/exe), with no environment
# variable. The program exports its own code, to which a module's calls into the
# floors below it are bound when it is loaded, so that there is one copy of that
# code and of its state (the end request, the finish-on-abandon registry).
include(GNUInstallDirs)

set(ZEDA_MODULE_BUILD_DIR ${PROJECT_BINARY_DIR}/modules)
set(ZEDA_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zeda)
file(RELATIVE_PATH ZEDA_MODULES_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/zeda)

# The build identity (modules/build_identity.h): the version and a hash of the sources,
# the compiler and its flags, remade on every build and rewritten when it changes.
set(ZEDA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
string(TOUPPER "${CMAKE_BUILD_TYPE}" zeda_build_type)
set(zeda_configuration
    "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_BUILD_TYPE}|${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${zeda_build_type}}|extended=${ZEDA_SOFT_EXTENDED} sanitize=${ZEDA_SANITIZE}")
# Where the sources were built is no part of what was built: the prefix maps that
# a package build adds to the flags name its folder.
string(REGEX REPLACE "-f[a-z-]*prefix-map=[^ ]*" "" zeda_configuration "${zeda_configuration}")
add_custom_target(zeda_build_identity_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT=${ZEDA_GENERATED_DIR}/modules/build_identity.h -DVERSION=${PROJECT_VERSION}
          -DCONFIGURATION=${zeda_configuration} -P ${PROJECT_SOURCE_DIR}/cmake/build_identity.cmake
  BYPRODUCTS ${ZEDA_GENERATED_DIR}/modules/build_identity.h
  COMMENT "Build identity"
  VERBATIM)
add_library(zeda_build_identity INTERFACE)
target_include_directories(zeda_build_identity INTERFACE ${ZEDA_GENERATED_DIR})

# zeda_module(NAME FILE file.so COMPONENT component SOURCES file... FLOORS floor...
#             LINKS library... [TESTS file...])
# The module's code is compiled once, position-independent, into
#   NAME         a static library with the floors it uses, for the tests and benchmarks;
#   NAME_module  the module, FILE, which links only its own libraries (LINKS): its
#                calls into FLOORS are bound to the program's copy when it is loaded.
# NAME is a floor of cmake/floors.txt, or its code sits in the folder of the first of
# FLOORS; it sees the include folders of its own floor and of those it stands on.
function(zeda_module name)
  cmake_parse_arguments(MODULE "" "FILE;COMPONENT" "SOURCES;FLOORS;LINKS;TESTS" ${ARGN})
  list(TRANSFORM MODULE_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(roots)
  set(below)
  if(DEFINED ZEDA_FLOOR_OF_${name})
    zeda_floor_include_root(${name} root)
    list(APPEND roots ${root})
    list(APPEND below ${ZEDA_BELOW_${name}})
  endif()
  foreach(floor_target ${MODULE_FLOORS})
    list(APPEND below ${ZEDA_FLOOR_OF_${floor_target}} ${ZEDA_BELOW_${floor_target}})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set(floor_targets)
  foreach(floor ${below})
    string(REPLACE "/" "_" key ${floor})
    if(TARGET ${ZEDA_TARGET_OF_${key}})
      zeda_floor_include_root(${ZEDA_TARGET_OF_${key}} root)
      list(APPEND roots ${root})
      list(APPEND floor_targets ${ZEDA_TARGET_OF_${key}})
    endif()
  endforeach()

  add_library(${name}_code OBJECT ${MODULE_SOURCES})
  set_target_properties(${name}_code PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name}_code PUBLIC ${roots})
  target_compile_options(${name}_code PRIVATE ${ZEDA_WARNINGS})
  # The floors' headers with the definitions they are compiled with, but none of
  # their code.
  foreach(floor_target ${floor_targets})
    target_compile_definitions(${name}_code
                               PUBLIC $<TARGET_PROPERTY:${floor_target},INTERFACE_COMPILE_DEFINITIONS>)
  endforeach()
  target_link_libraries(${name}_code PUBLIC zeda_exact_math zeda_build_identity ${MODULE_LINKS})
  add_dependencies(${name}_code zeda_build_identity_header)

  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_code>)
  target_include_directories(${name} PUBLIC ${roots})
  target_link_libraries(${name} PUBLIC zeda_exact_math zeda_build_identity ${MODULE_LINKS}
                                       ${MODULE_FLOORS})
  set_property(TARGET ${name} PROPERTY ZEDA_MODULE TRUE)

  add_library(${name}_module MODULE $<TARGET_OBJECTS:${name}_code>)
  target_link_libraries(${name}_module PRIVATE zeda_exact_math ${MODULE_LINKS})
  set_target_properties(${name}_module PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${MODULE_FILE}
                        LIBRARY_OUTPUT_DIRECTORY ${ZEDA_MODULE_BUILD_DIR})
  install(TARGETS ${name}_module LIBRARY DESTINATION ${ZEDA_MODULE_INSTALL_DIR}
          COMPONENT ${MODULE_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY ZEDA_MODULES ${name}_module)

  if(MODULE_TESTS)
    list(TRANSFORM MODULE_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_property(GLOBAL APPEND PROPERTY ZEDA_TEST_SOURCES ${MODULE_TESTS})
  endif()
endfunction()
