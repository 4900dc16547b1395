# Helpers shared by the directory build files.

# korvan_module(name [ONLY files...] [EXCLUDE files...] [DEPS targets...])
# One static library a module, made of the .cpp files of the current
# directory (or just ONLY of them, or all but EXCLUDE). Static libraries may
# depend on each other in a cycle (the link and connection layers call each
# other), which CMake resolves by repeating them on the link line. A module
# whose files have not been written yet is an empty interface library.
function(korvan_module name)
  cmake_parse_arguments(K "" "" "ONLY;EXCLUDE;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(kept "")
  foreach(s ${sources})
    get_filename_component(base ${s} NAME)
    if(K_ONLY AND NOT base IN_LIST K_ONLY)
      continue()
    endif()
    if(base IN_LIST K_EXCLUDE)
      continue()
    endif()
    list(APPEND kept ${s})
  endforeach()
  if(kept)
    add_library(${name} STATIC ${kept})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${K_DEPS})
    set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
  endif()
endfunction()

# korvan_embed(target symbol file): compiles FILE into TARGET as a byte array
# reachable as `extern const unsigned char SYMBOL[]; extern const unsigned long SYMBOL_size;`.
function(korvan_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# korvan_test(name [DEPS targets...]): one GoogleTest executable made of the
# .cpp files of tests/NAME, its cases registered with ctest one by one. The
# tests find the built programs and the sources through bin_dir() and
# source_dir() (tests/support/testenv.h).
function(korvan_test name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${K_DEPS} korvan_testlib GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
