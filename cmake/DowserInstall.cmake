# `make install PREFIX=...` or `cmake --install`: the programs, the platform libraries and the
# package module; for C++ programs the component library (static archives and libdowser.so), its
# public headers under include/dowser/, a CMake package and dowser.pc; the man pages and the
# shell completions. Every path is relative to the prefix (programs and libraries find theirs
# through $ORIGIN, ide its package in the library directory, dowser.pc its prefix from where it
# lies), so an install may be moved anywhere.

# What a user of the component calls (the component, its events, the method pointers, the
# main-thread queue, the error sink) and the runtime headers those include. Internals (the
# enumeration's parts, thread placement) stay uninstalled: installing refuses a public header
# that includes one.
set(DOWSER_PUBLIC_HEADERS
    search/Dowser.h search/DowserApi.h search/DowserComponent.h search/DowserEvents.h search/DowserThread.h
    platform/rtl/Component.h platform/rtl/Exception.h platform/rtl/FileIdentity.h platform/rtl/Find.h
    platform/rtl/FindErrors.h platform/rtl/FindScope.h platform/rtl/MainThreadQueue.h platform/rtl/Method.h platform/rtl/NotifyEvent.h
    platform/rtl/Object.h platform/rtl/Persistent.h platform/rtl/SharedValue.h platform/rtl/Thread.h
    platform/rtl/TypeInfo.h)

# The installed headers are made in build/include/dowser/: Version.h from its template, the
# umbrella and the public headers with their includes named as installed (<dowser/search/...>).
set(public_dir ${CMAKE_BINARY_DIR}/include/dowser)
configure_file(${CMAKE_SOURCE_DIR}/include/dowser/Version.h.in ${public_dir}/Version.h @ONLY)
list(JOIN DOWSER_PUBLIC_HEADERS "|" public_list)
set(public_copies)
foreach(header Dowser.h ${DOWSER_PUBLIC_HEADERS})
  if(header STREQUAL "Dowser.h")
    set(source ${CMAKE_SOURCE_DIR}/include/dowser/Dowser.h)
  else()
    set(source ${CMAKE_SOURCE_DIR}/${header})
  endif()
  get_filename_component(subdir ${header} DIRECTORY)
  file(MAKE_DIRECTORY ${public_dir}/${subdir})
  add_custom_command(OUTPUT ${public_dir}/${header}
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${public_dir}/${header} -DPUBLIC=${public_list}
            -P ${CMAKE_SOURCE_DIR}/cmake/PublicHeader.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/PublicHeader.cmake VERBATIM)
  list(APPEND public_copies ${public_dir}/${header})
  install(FILES ${public_dir}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dowser/${subdir})
endforeach()
add_custom_target(dowser_public_headers ALL DEPENDS ${public_copies})
install(FILES ${public_dir}/Version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dowser)

# The component library in both forms. The static archives are Dowser::SearchStatic (TDowser)
# and Dowser::RuntimeStatic; libdowser.so, which holds both, is Dowser::Shared. The package
# config makes Dowser::Search and Dowser::Runtime the one the user's build asks for.
set_target_properties(dowser_search PROPERTIES EXPORT_NAME SearchStatic)
set_target_properties(rtl_static PROPERTIES EXPORT_NAME RuntimeStatic OUTPUT_NAME dowser_rtl)
foreach(library dowser_search rtl_static dowser_shared)
  target_include_directories(${library} INTERFACE
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${library} INTERFACE cxx_std_20)
endforeach()
add_dependencies(dowser_shared dowser_public_headers)

add_custom_target(installable)  # what `make install` builds
foreach(target dowser ide pickdir vcl30 VCLX30 DowserPackage)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    add_dependencies(installable ${target})
  endif()
endforeach()
install(TARGETS dowser_search rtl_static EXPORT DowserStaticTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS dowser_shared EXPORT DowserSharedTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
add_dependencies(installable dowser_search rtl_static dowser_shared dowser_public_headers)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Dowser)
include(CMakePackageConfigHelpers)
configure_file(${CMAKE_SOURCE_DIR}/cmake/DowserConfig.cmake.in ${CMAKE_BINARY_DIR}/cmake/DowserConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/DowserConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(EXPORT DowserStaticTargets NAMESPACE Dowser:: DESTINATION ${config_dir})
install(EXPORT DowserSharedTargets NAMESPACE Dowser:: DESTINATION ${config_dir})
install(FILES ${CMAKE_BINARY_DIR}/cmake/DowserConfig.cmake ${CMAKE_BINARY_DIR}/cmake/DowserConfigVersion.cmake
        DESTINATION ${config_dir})

# dowser.pc finds its prefix from its own place, as many levels up as the library directory is
# deep (lib/pkgconfig: ../..).
file(RELATIVE_PATH pc_to_prefix /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/dowser.pc.in ${CMAKE_BINARY_DIR}/cmake/dowser.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/dowser.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Man pages, and completions where each shell looks under a prefix, for the programs built.
foreach(program dowser ide pickdir)
  if(NOT TARGET ${program})
    continue()
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/man/${program}.1.in ${CMAKE_BINARY_DIR}/man/${program}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/completions/bash/${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${CMAKE_SOURCE_DIR}/completions/zsh/_${program} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  install(FILES ${CMAKE_SOURCE_DIR}/completions/fish/${program}.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endforeach()
