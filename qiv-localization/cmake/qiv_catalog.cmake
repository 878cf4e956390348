# qiv_fluent_catalog(<target> NAMESPACE <ns> HEADER <include path>
#                    [SCOPED <name> [FALLBACK <tag>]] [SOURCE_LOCALE <tag>] FILES <tag>=<file>...)
#
# Compiles Fluent catalogs into <target> at build time: the catalog texts become constants and
# <include path> (for example qivapp/res/str.hpp) declares <ns>::res::catalog_source() and one
# typed accessor per message of the source-locale catalog in <ns>::res::str. With SCOPED the
# catalog is a scoped catalog of that name and the accessors resolve in it alone. A library that
# is installed installs the generated header with its own.
function(qiv_fluent_catalog target)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER;SCOPED;FALLBACK;SOURCE_LOCALE" "FILES" ${ARGN})
  if(NOT ARG_NAMESPACE OR NOT ARG_HEADER OR NOT ARG_FILES)
    message(FATAL_ERROR "qiv_fluent_catalog(${target}): NAMESPACE, HEADER and FILES are required")
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/qiv_catalog/${target})
  set(header ${out_dir}/include/${ARG_HEADER})
  set(source ${out_dir}/catalog.cpp)
  set(args --namespace ${ARG_NAMESPACE} --header ${header} --include-as ${ARG_HEADER} --source ${source})
  if(ARG_SCOPED)
    list(APPEND args --scoped ${ARG_SCOPED})
    if(ARG_FALLBACK)
      list(APPEND args --fallback ${ARG_FALLBACK})
    endif()
  endif()
  if(ARG_SOURCE_LOCALE)
    list(APPEND args --source-locale ${ARG_SOURCE_LOCALE})
  endif()
  set(depends)
  foreach(entry IN LISTS ARG_FILES)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} tag)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${entry}" ${from} -1 file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND args "${tag}=${file}")
    list(APPEND depends "${file}")
  endforeach()
  get_filename_component(header_dir ${header} DIRECTORY)
  file(MAKE_DIRECTORY ${header_dir})
  # The generator of this build, or the one an installed qiv package brings.
  if(TARGET qiv-fluent-gen)
    set(generator qiv-fluent-gen)
  else()
    set(generator qiv::qiv-fluent-gen)
  endif()
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${generator} ${args}
    DEPENDS ${generator} ${depends}
    COMMENT "Compiling Fluent catalogs for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${out_dir}/include>)
  get_property(installed GLOBAL PROPERTY QIV_INSTALL_TARGETS)
  if(target IN_LIST installed)
    get_filename_component(header_rel_dir ${ARG_HEADER} DIRECTORY)
    install(FILES ${header} DESTINATION include/${header_rel_dir} COMPONENT qiv)
  endif()
endfunction()
