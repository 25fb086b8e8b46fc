# kelvane_layer(name [deps...] [DIR folder])
# Builds src/<folder>/**/*.cpp into the static library kelvane_<name>.
function(kelvane_layer name)
  cmake_parse_arguments(L "" "DIR" "" ${ARGN})
  if(NOT L_DIR)
    set(L_DIR ${name})
  endif()
  if(name STREQUAL "ui")
    # The window-system code lives in ui/platform and is built separately.
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/*.cpp ${CMAKE_SOURCE_DIR}/src/ui/*/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/ui/platform/")
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${L_DIR}/*.cpp)
  endif()
  if(name STREQUAL "vst")
    list(FILTER sources EXCLUDE REGEX "/vst/entry/")
  endif()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(kelvane_${name} STATIC ${sources})
  target_include_directories(kelvane_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(dep ${L_UNPARSED_ARGUMENTS})
    target_link_libraries(kelvane_${name} PUBLIC kelvane_${dep})
  endforeach()
endfunction()

# kelvane_test_suite(layer libs...): tests/<layer>/*.cpp into kelvane_tests_<layer>.
function(kelvane_test_suite layer)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(kelvane_tests_${layer} ${sources})
  target_link_libraries(kelvane_tests_${layer} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(kelvane_tests_${layer} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(kelvane_tests_${layer} PRIVATE
    KELVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    KELVANE_PLUGIN_PATH="$<TARGET_FILE:kelvane_plugin>"
    KELVANE_BUNDLE_DIR="${KELVANE_BUNDLE_DIR}")
  add_dependencies(kelvane_tests_${layer} kelvane_plugin)
  gtest_discover_tests(kelvane_tests_${layer} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${layer} ENVIRONMENT "KELVANE_HEADLESS=1")
endfunction()
