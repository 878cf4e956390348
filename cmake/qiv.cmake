# Helpers shared by every module's CMakeLists.txt.
#
#   qiv_module(<dir-name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
#       Static library from src/**/*.cpp with include/ public; target name is
#       the directory name with underscores (qiv-reactive -> qiv_reactive).
#   qiv_module_tests(<dir-name> [DEPS <targets>...] [LABELS <labels>...])
#       One GoogleTest binary <target>_tests from tests/**/*.cpp, one ctest entry.
#   qiv_warnings(<target>)
#       Our warning set, errors included.
#   qiv_install_library(<target> [<include dir>])
#       Installs the library (and its public headers) and exports it as qiv::<target>; every
#       qiv_module library is registered this way. cmake/install.cmake writes the package.

set(QIV_WARNING_FLAGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

if((QIV_SANITIZE OR QIV_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12's object-size warnings misfire on instrumented code (known false positives).
  list(APPEND QIV_WARNING_FLAGS -Wno-error=stringop-overflow -Wno-error=array-bounds
       -Wno-error=restrict -Wno-error=maybe-uninitialized -Wno-error=stringop-overread)
endif()
if(QIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QIV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

function(qiv_warnings target)
  target_compile_options(${target} PRIVATE ${QIV_WARNING_FLAGS})
endfunction()

function(qiv_target_name dir out)
  string(REPLACE "-" "_" name "${dir}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(qiv_module dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  qiv_target_name(${dir} target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  set(public_include $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${public_include} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    qiv_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${public_include})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  qiv_install_library(${target} ${CMAKE_CURRENT_SOURCE_DIR}/include)
endfunction()

function(qiv_install_library target)
  set_property(GLOBAL APPEND PROPERTY QIV_INSTALL_TARGETS ${target})
  if(ARGC GREATER 1 AND IS_DIRECTORY ${ARGV1})
    set_property(GLOBAL APPEND PROPERTY QIV_INSTALL_INCLUDE_DIRS ${ARGV1})
  endif()
endfunction()

function(qiv_module_tests dir)
  cmake_parse_arguments(ARG "OWN_DISPLAY" "" "DEPS;LABELS" ${ARGN})
  qiv_target_name(${dir} target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target}_tests ${sources})
  target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(${target}_tests PRIVATE QIV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  qiv_warnings(${target}_tests)
  # Tests that send real input through XTest or need the input focus get an X server of their
  # own: on a shared one, another test's window mapped on top takes their pointer, wheel and focus.
  find_program(QIV_XVFB_RUN xvfb-run)
  if(ARG_OWN_DISPLAY AND QIV_XVFB_RUN)
    add_test(NAME ${target}_tests COMMAND ${QIV_XVFB_RUN} -a -s "-screen 0 1600x1200x24"
             $<TARGET_FILE:${target}_tests> --gtest_brief=1)
  else()
    add_test(NAME ${target}_tests COMMAND ${target}_tests --gtest_brief=1)
  endif()
  set_tests_properties(${target}_tests PROPERTIES TIMEOUT 600)
  if(ARG_LABELS)
    set_tests_properties(${target}_tests PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

if(QIV_FUZZ)
  # Coverage instrumentation for everything the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
