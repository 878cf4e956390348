# Installing qiv for other applications: every registered library (qiv_install_library) with
# its headers, the catalog tools, the CMake package (find_package(qiv CONFIG) gives qiv::<name>
# targets and qiv_fluent_catalog) and a pkg-config file. Included last by the top-level
# CMakeLists, once every module has declared its targets.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(qiv_targets GLOBAL PROPERTY QIV_INSTALL_TARGETS)
get_property(qiv_include_dirs GLOBAL PROPERTY QIV_INSTALL_INCLUDE_DIRS)

# The targets a library links to, with generator expressions such as $<LINK_ONLY:x> unwrapped.
function(qiv_link_names target out)
  get_target_property(type ${target} TYPE)
  set(names)
  foreach(prop INTERFACE_LINK_LIBRARIES LINK_LIBRARIES)
    if(type STREQUAL "INTERFACE_LIBRARY" AND prop STREQUAL "LINK_LIBRARIES")
      continue()
    endif()
    get_target_property(libs ${target} ${prop})
    if(libs)
      foreach(lib IN LISTS libs)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(NOT lib MATCHES "^\\$<")
          list(APPEND names ${lib})
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# A library can be exported when everything it links is exported too or comes from outside
# (an imported target or a plain linker flag). One that cannot is left out with a warning
# rather than breaking the build of everyone else.
set(exportable ${qiv_targets})
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(target IN LISTS exportable)
    qiv_link_names(${target} deps)
    foreach(dep IN LISTS deps)
      if(TARGET ${dep} AND NOT dep IN_LIST exportable)
        get_target_property(imported ${dep} IMPORTED)
        if(NOT imported)
          message(WARNING "qiv install: ${target} is not installed: it links ${dep}, which is not")
          list(REMOVE_ITEM exportable ${target})
          set(changed TRUE)
          break()
        endif()
      endif()
    endforeach()
  endforeach()
endwhile()

# What the exported libraries need from outside: pkg-config modules (PkgConfig::<prefix>
# targets, re-created by the package with the same modules) and CMake packages.
set(pkg_prefixes)
set(packages)
foreach(target IN LISTS exportable)
  qiv_link_names(${target} deps)
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^PkgConfig::(.+)$")
      list(APPEND pkg_prefixes ${CMAKE_MATCH_1})
    elseif(dep MATCHES "^([A-Za-z0-9_]+)::")
      list(APPEND packages ${CMAKE_MATCH_1})
    elseif(dep STREQUAL "yaml-cpp")
      list(APPEND packages yaml-cpp)
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES pkg_prefixes)
list(REMOVE_DUPLICATES packages)
list(REMOVE_ITEM packages qiv)

set(QIV_PACKAGE_DEPENDENCIES "")
set(pc_requires)
foreach(prefix IN LISTS pkg_prefixes)
  set(modules "${__pkg_config_arguments_${prefix}}")
  list(REMOVE_ITEM modules REQUIRED QUIET IMPORTED_TARGET GLOBAL NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH)
  if(NOT modules)
    message(WARNING "qiv install: the pkg-config modules of PkgConfig::${prefix} are unknown")
    continue()
  endif()
  list(JOIN modules " " module_text)
  string(APPEND QIV_PACKAGE_DEPENDENCIES
         "if(NOT TARGET PkgConfig::${prefix})\n  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module_text})\nendif()\n")
  list(APPEND pc_requires ${modules})
endforeach()
foreach(package IN LISTS packages)
  string(APPEND QIV_PACKAGE_DEPENDENCIES "find_dependency(${package})\n")
endforeach()
foreach(package IN LISTS packages)
  if(package STREQUAL "fmt")
    list(APPEND pc_requires fmt)
  elseif(package STREQUAL "yaml-cpp")
    list(APPEND pc_requires yaml-cpp)
  elseif(package STREQUAL "ZLIB")
    list(APPEND pc_requires zlib)
  elseif(package STREQUAL "CURL")
    list(APPEND pc_requires libcurl)
  elseif(package STREQUAL "OpenSSL")
    list(APPEND pc_requires openssl)
  endif()
endforeach()
list(REMOVE_DUPLICATES pc_requires)

set(qiv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/qiv)
install(TARGETS ${exportable} EXPORT qivTargets COMPONENT qiv
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(dir IN LISTS qiv_include_dirs)
  install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT qiv)
endforeach()
# The catalog compiler and checker, for applications that compile catalogs of their own.
foreach(tool qiv-fluent-gen qiv-fluent)
  if(TARGET ${tool})
    install(TARGETS ${tool} EXPORT qivTargets COMPONENT qiv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(EXPORT qivTargets NAMESPACE qiv:: FILE qivTargets.cmake DESTINATION ${qiv_cmake_dir} COMPONENT qiv)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/qivConfig.cmake.in ${CMAKE_BINARY_DIR}/qivConfig.cmake
                              INSTALL_DESTINATION ${qiv_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/qivConfigVersion.cmake VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/qivConfig.cmake ${CMAKE_BINARY_DIR}/qivConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/qiv-localization/cmake/qiv_catalog.cmake
        DESTINATION ${qiv_cmake_dir} COMPONENT qiv)

# pkg-config: every library in one group, so their order does not matter to the linker.
set(pc_libs)
foreach(target IN LISTS exportable)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    string(APPEND pc_libs " -l${target}")
  endif()
endforeach()
list(JOIN pc_requires " " QIV_PC_REQUIRES)
set(QIV_PC_LIBS "-L\${libdir} -Wl,--start-group${pc_libs} -Wl,--end-group -pthread")
configure_file(${CMAKE_SOURCE_DIR}/cmake/qiv.pc.in ${CMAKE_BINARY_DIR}/qiv.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qiv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT qiv)

# The install is tested by using it (cmake/check_install.cmake). Instrumented builds would need
# the application built the same way, so only the plain build runs it.
if(QIV_GTK AND NOT QIV_SANITIZE AND NOT QIV_TSAN AND NOT QIV_FUZZ)
  add_test(NAME qiv_install
           COMMAND ${CMAKE_COMMAND} -DQIV_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DQIV_BINARY_DIR=${CMAKE_BINARY_DIR}
                   -DWORK=${CMAKE_BINARY_DIR}/install-check -P ${CMAKE_SOURCE_DIR}/cmake/check_install.cmake)
  set_tests_properties(qiv_install PROPERTIES TIMEOUT 900)
endif()
