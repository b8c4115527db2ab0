# The application's modules and what each may use.
#
# Each folder of src/ is one library, declared in its own CMakeLists.txt with
#   thevorn_add_module(<name> DEPENDS <modules and libraries it may use>)
# A module may name only modules declared before it (src/CMakeLists.txt adds them in that
# order), so the graph cannot hold a cycle. Every `#include "<module or library>/..."` in a
# module's sources must name the module itself or one of its declared dependencies; the check
# runs at configure time and again in the `module_boundaries` test, which sees edits made after
# configuring.
#
# Script mode: cmake -DSRC_DIR=<src> -P module_boundaries.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The libraries below src/, by the folder name their headers are included under.
set(THEVORN_LIBRARY_INCLUDES base overlay_core platform shell)

# Modules and their declared dependencies, read back from the module CMakeLists files, so the
# declaration stays the one source of truth for both checks.
function(thevorn_read_module_declarations src_dir out_modules)
  file(GLOB lists ${src_dir}/*/CMakeLists.txt)
  set(modules)
  foreach(list ${lists})
    file(READ ${list} text)
    string(REGEX MATCH "thevorn_add_module\\(([a-z_]+)([^)]*)\\)" found "${text}")
    if(NOT found)
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(rest "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "[ \t\r\n]+" ";" words "${rest}")
    set(deps)
    set(in_depends FALSE)
    foreach(word ${words})
      if(word STREQUAL "DEPENDS")
        set(in_depends TRUE)
      elseif(word MATCHES "^[A-Z_]+$")
        set(in_depends FALSE)
      elseif(in_depends AND NOT word STREQUAL "")
        list(APPEND deps ${word})
      endif()
    endforeach()
    list(APPEND modules ${name})
    set(THEVORN_MODULE_DEPS_${name} ${deps} PARENT_SCOPE)
  endforeach()
  set(${out_modules} ${modules} PARENT_SCOPE)
endfunction()

# Lines "<file>: includes <what> without declaring it" for every include of `module`'s sources
# that crosses to a module or library it did not declare.
function(thevorn_undeclared_includes src_dir module deps known out_lines)
  file(GLOB_RECURSE sources ${src_dir}/${module}/*.cpp ${src_dir}/${module}/*.hpp)
  set(lines)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX MATCH "\"([a-z_]+)/" ignored "${line}")
      set(target ${CMAKE_MATCH_1})
      if(target STREQUAL module OR NOT target IN_LIST known OR target IN_LIST deps)
        continue()
      endif()
      file(RELATIVE_PATH shown ${src_dir} ${source})
      list(APPEND lines "src/${shown}: includes \"${target}/...\" but module `${module}` does not declare `${target}`")
    endforeach()
  endforeach()
  set(${out_lines} ${lines} PARENT_SCOPE)
endfunction()

function(thevorn_check_all_modules src_dir out_lines)
  thevorn_read_module_declarations(${src_dir} modules)
  set(known ${modules} ${THEVORN_LIBRARY_INCLUDES})
  set(all)
  foreach(module ${modules})
    thevorn_undeclared_includes(${src_dir} ${module} "${THEVORN_MODULE_DEPS_${module}}" "${known}" lines)
    list(APPEND all ${lines})
  endforeach()
  set(${out_lines} ${all} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT SRC_DIR)
    message(FATAL_ERROR "module_boundaries: pass -DSRC_DIR=<the src folder>")
  endif()
  get_filename_component(src_dir ${SRC_DIR} ABSOLUTE)
  thevorn_check_all_modules(${src_dir} lines)
  if(lines)
    list(JOIN lines "\n" text)
    message(FATAL_ERROR "undeclared module dependencies:\n${text}")
  endif()
  message(STATUS "module boundaries: every include is declared")
  return()
endif()

# ---- configure mode ----

# Library targets by include folder.
set(THEVORN_LIBRARY_TARGET_base thevorn::base)
set(THEVORN_LIBRARY_TARGET_overlay_core thevorn::overlay_core)
set(THEVORN_LIBRARY_TARGET_platform thevorn::platform)
set(THEVORN_LIBRARY_TARGET_shell thevorn::shell)

function(thevorn_add_module name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target thevorn_overlay_${name})
  add_library(${target} STATIC ${sources})
  add_library(thevorn_overlay::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)

  thevorn_target_options(${target})

  set(declared)
  foreach(dep ${ARG_DEPENDS})
    if(DEFINED THEVORN_LIBRARY_TARGET_${dep})
      if(NOT TARGET ${THEVORN_LIBRARY_TARGET_${dep}})
        message(FATAL_ERROR "module `${name}` depends on the library `${dep}`, which this build does not have")
      endif()
      target_link_libraries(${target} PUBLIC ${THEVORN_LIBRARY_TARGET_${dep}})
    elseif(TARGET thevorn_overlay_${dep})
      target_link_libraries(${target} PUBLIC thevorn_overlay_${dep})
    else()
      message(FATAL_ERROR "module `${name}` depends on `${dep}`, which is not a module declared before it "
                          "(modules may only use the ones below them)")
    endif()
    list(APPEND declared ${dep})
  endforeach()

  get_property(modules GLOBAL PROPERTY THEVORN_MODULES)
  list(APPEND modules ${name})
  set_property(GLOBAL PROPERTY THEVORN_MODULES ${modules})

  set(known ${THEVORN_LIBRARY_INCLUDES})
  thevorn_read_module_declarations(${PROJECT_SOURCE_DIR}/src all_modules)
  list(APPEND known ${all_modules})
  thevorn_undeclared_includes(${PROJECT_SOURCE_DIR}/src ${name} "${declared}" "${known}" lines)
  if(lines)
    list(JOIN lines "\n" text)
    message(FATAL_ERROR "undeclared module dependencies:\n${text}")
  endif()
endfunction()
