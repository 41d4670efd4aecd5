# SPDX-License-Identifier: GPL-3.0-or-later
# What a Linux user looks for beside the program: the manual page, shell completion, the software centres'
# metadata, and Debian's copyright and changelog files. Included by packaging/CMakeLists.txt.

set(TOLVEX_APP_ID io.github.tolvex.Tolvex)

install(FILES ${TOLVEX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${TOLVEX_APP_ID}.metainfo.xml ${CMAKE_CURRENT_BINARY_DIR}/${TOLVEX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${TOLVEX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# man finds pages compressed with gzip; -n leaves the time out, so that two builds give the same file.
set(TOLVEX_MANUAL ${CMAKE_CURRENT_BINARY_DIR}/man/tolvex.1)
configure_file(man/tolvex.1.in ${TOLVEX_MANUAL} @ONLY)
add_custom_command(OUTPUT ${TOLVEX_MANUAL}.gz
                   COMMAND gzip -9nkf ${TOLVEX_MANUAL}
                   DEPENDS ${TOLVEX_MANUAL})
set(TOLVEX_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${TOLVEX_CHANGELOG}
                   COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog > ${TOLVEX_CHANGELOG}
                   DEPENDS debian/changelog)
add_custom_target(tolvex_compressed_docs ALL DEPENDS ${TOLVEX_MANUAL}.gz ${TOLVEX_CHANGELOG})
add_dependencies(tolvex_installed tolvex_compressed_docs)
install(FILES ${TOLVEX_MANUAL}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES debian/copyright ${TOLVEX_CHANGELOG} DESTINATION ${TOLVEX_DOC_DIR})
# What lintian reports that is so on purpose, each with its reason.
install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tolvex)

# bash-completion names its folder under its own prefix; installed under ours, so that an install to
# /usr/local or a test prefix stays inside it.
set(TOLVEX_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_get_variable(BASH_COMPLETION_PREFIX bash-completion prefix)
    pkg_get_variable(BASH_COMPLETION_DIR bash-completion completionsdir)
    if(BASH_COMPLETION_PREFIX AND BASH_COMPLETION_DIR MATCHES "^${BASH_COMPLETION_PREFIX}/(.+)$")
        set(TOLVEX_COMPLETION_DIR ${CMAKE_MATCH_1})
    endif()
endif()
install(FILES completion/tolvex DESTINATION ${TOLVEX_COMPLETION_DIR})

# The page must stay free of warnings and name everything `tolvex --help` lists; the completion must offer
# the same commands and options, and the port names of a real store.
add_test(NAME manual_check
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check-manual.sh $<TARGET_FILE:tolvex> ${TOLVEX_MANUAL})
add_test(NAME completion_check
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check-completion.sh $<TARGET_FILE:tolvex>
                 ${CMAKE_CURRENT_SOURCE_DIR}/completion/tolvex)
