# qiv_fluent_catalog(<target> NAMESPACE <ns> HEADER <include path>
#                    [SCOPED <name> [FALLBACK <tag>]] [SOURCE_LOCALE <tag>] FILES <tag>=<file>...)
#
# Compiles Fluent catalogs into <target> at build time: the catalog texts become constants and
# <include path> (for example qivapp/res/str.hpp) declares <ns>::res::catalog_source() and one
# typed accessor per message of the source-locale catalog in <ns>::res::str. With SCOPED the
# catalog is a scoped catalog of that name and the accessors resolve in it alone.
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
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND qiv-fluent-gen ${args}
    DEPENDS qiv-fluent-gen ${depends}
    COMMENT "Compiling Fluent catalogs for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PUBLIC ${out_dir}/include)
endfunction()
