# Helpers shared by the directory build files.

# korvan_module(name [ONLY files...] [EXCLUDE files...] [PUBLIC targets...]
#               [PRIVATE targets...])
# One static library a module, made of the .cpp files of the current
# directory (or just ONLY of them, or all but EXCLUDE). It declares the
# modules it uses: PUBLIC those its headers include, PRIVATE the rest. The
# layers run one way (docs/design/layers.md), so no library needs to be
# repeated on a link line.
#
# A module's headers are reached as "DIR/name.h", DIR being its folder below
# src/ (platform/ui for the toolkit). Its include root is a folder of the
# build tree that holds only that folder, as a link, so a target sees the
# headers of exactly the modules it links. The platform root links each of
# its headers, since the toolkit's folder lies inside it. A module whose
# files have not been written yet is an empty interface library.
function(korvan_module name)
  cmake_parse_arguments(K "" "" "ONLY;EXCLUDE;PUBLIC;PRIVATE" ${ARGN})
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
  korvan_include_root(${name} root)
  if(kept)
    add_library(${name} STATIC ${kept})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${K_PUBLIC} PRIVATE ${K_PRIVATE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${K_PUBLIC} ${K_PRIVATE})
  endif()
endfunction()

# korvan_include_root(name out): makes the include root of the module in the
# current source directory and returns its path in OUT.
function(korvan_include_root name out)
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  get_filename_component(parent ${root}/${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(dir STREQUAL "platform")
    file(MAKE_DIRECTORY ${root}/${dir})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(h ${headers})
      get_filename_component(base ${h} NAME)
      file(CREATE_LINK ${h} ${root}/${dir}/${base} SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${dir} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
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
  # Suites named ...Timing measure the program against the wall clock to a
  # few milliseconds: they run alone, so that the other tests of the run
  # cannot load the machine under them.
  gtest_discover_tests(test_${name} TEST_FILTER "-*Timing.*" DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS ${name})
  gtest_discover_tests(test_${name} TEST_FILTER "*Timing.*" DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS ${name} RUN_SERIAL TRUE)
endfunction()
