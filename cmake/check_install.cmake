# The qiv_install test: installs this build into a fresh prefix and uses it as another
# application would, so the install can never break unnoticed:
#   1. cmake --install into <work>/prefix;
#   2. examples/standalone configured with find_package(qiv CONFIG) and built;
#   3. a program compiled and linked with `pkg-config --cflags --libs qiv` alone;
#   4. the desktop entry and AppStream metadata validated, the artwork where bin/qivapp looks;
#   5. with a display, the installed qivapp and the example started and snapshotted.
# cmake -DQIV_SOURCE_DIR=... -DQIV_BINARY_DIR=... -DWORK=... -P check_install.cmake
foreach(var QIV_SOURCE_DIR QIV_BINARY_DIR WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_install: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "check_install: `${ARGN}` failed (${rc})\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${QIV_BINARY_DIR} --prefix ${prefix})

# 2. The standalone example through the CMake package.
set(launcher)
find_program(CCACHE ccache)
if(CCACHE)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE})
endif()
run(${CMAKE_COMMAND} -S ${QIV_SOURCE_DIR}/examples/standalone -B ${WORK}/greeter -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release ${launcher})
run(${CMAKE_COMMAND} --build ${WORK}/greeter)
if(NOT EXISTS ${WORK}/greeter/greeter)
  message(FATAL_ERROR "check_install: the example built no executable")
endif()

# 3. pkg-config alone.
file(WRITE ${WORK}/pc/main.cpp "
#include \"qiv/launch.hpp\"
#include \"qiv_pieces/qiv_pieces.hpp\"
int main() {
  qiv_spec::WindowOptions options;
  options.title = \"pkg-config\";
  qiv::launch(options, [] { return qiv_pieces::label(\"Built with pkg-config\").any(); });
}
")
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs qiv RESULT_VARIABLE rc OUTPUT_VARIABLE flags
                ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_install: pkg-config does not know qiv\n${err}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
set(cxx c++)
if(CCACHE)
  set(cxx ${CCACHE} c++)
endif()
run(${cxx} ${WORK}/pc/main.cpp -o ${WORK}/pc/pc_app ${flags})

# 4. Desktop integration files, and the artwork beside bin/qivapp.
set(app_id org.qiv.app.QivTravel)
run(desktop-file-validate ${prefix}/share/applications/${app_id}.desktop)
run(appstreamcli validate --no-net ${prefix}/share/metainfo/${app_id}.metainfo.xml)
foreach(file bin/qivapp share/icons/hicolor/scalable/apps/${app_id}.svg share/qivapp/vectors/svg/photo_paris.svg
             share/qivapp/vectors/svg/photo_cairo.svg lib/cmake/qiv/qivConfig.cmake include/qiv/launch.hpp
             include/qiv_localization/res/str.hpp)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "check_install: ${file} was not installed")
  endif()
endforeach()

# 5. Both programs start from the installed tree and draw their first frames.
if(DEFINED ENV{DISPLAY} AND NOT "$ENV{DISPLAY}" STREQUAL "")
  foreach(program ${prefix}/bin/qivapp ${WORK}/greeter/greeter)
    get_filename_component(name ${program} NAME)
    set(ENV{QIV_DATA_DIR} ${WORK}/data-${name})  # no remembered frames, none shared
    set(ENV{QIV_SNAPSHOT} ${WORK}/${name}.png)
    run(${program})
    if(NOT EXISTS ${WORK}/${name}.png)
      message(FATAL_ERROR "check_install: ${name} drew nothing")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${prefix} ${WORK}/greeter ${WORK}/pc)
message(STATUS "check_install: the installed tree builds and runs applications")
