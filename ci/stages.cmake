# Prints the stages of ./run.sh test, the workflow presets of
# CMakePresets.json in their order, one a line of fields apart by tabs: the
# name, the heading (the preset's displayName), whether the stage shows its
# tests' figure lines ("true" or "false"), and the lane's script that sets
# up and runs the workflow, or nothing where ci/test.sh runs it alone. The
# last two are the preset's vendor fields quillet.figures and quillet.lane.
# usage: cmake -P ci/stages.cmake
file(READ ${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json presets)
string(JSON count LENGTH "${presets}" workflowPresets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON preset GET "${presets}" workflowPresets ${index})
  string(JSON name GET "${preset}" name)
  string(JSON heading GET "${preset}" displayName)
  string(JSON figures ERROR_VARIABLE none GET "${preset}" vendor quillet figures)
  string(JSON lane ERROR_VARIABLE none GET "${preset}" vendor quillet lane)
  if(figures STREQUAL "ON")
    set(figures true)
  else()
    set(figures false)
  endif()
  if(lane MATCHES "NOTFOUND$")
    set(lane "")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${name}\t${heading}\t${figures}\t${lane}")
endforeach()
