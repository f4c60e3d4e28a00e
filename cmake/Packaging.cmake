# What `cmake --install` lays out and how CPack turns it into three Debian packages:
#   brightmoor-tools     the operator programs (bin/), their manual pages, the documentation
#   brightmoor-launcher  the launcher, a template that quillmark writes a game's settings into
#   brightmoor-server    download.php and the nginx / PHP-FPM recipe as example configuration
# scripts/package.sh builds them; scripts/test.sh installs them into a throw-away root and runs them.
include(GNUInstallDirs)

set(operator_programs brightmoor-publish brightmoor-update quillmark resource-tool packtool)
install(TARGETS ${operator_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(TARGET brightmoor-launcher)
    install(TARGETS brightmoor-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT launcher)
    # The news panel's module, where the installed launcher looks for it after its own folder.
    install(TARGETS brightmoor-news LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/brightmoor COMPONENT launcher
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(DIRECTORY server/ DESTINATION ${CMAKE_INSTALL_DATADIR}/brightmoor/server COMPONENT server
        USE_SOURCE_PERMISSIONS)

# Manual pages, made from each program's own --help and --version so that they cannot drift from it.
find_program(HELP2MAN help2man)
set(man_descriptions
    "brightmoor-publish|build, sign and check a release folder for the update server"
    "brightmoor-update|bring a game folder up to date from the update server, without a window"
    "quillmark|write a game's settings into a copy of the launcher, or show them"
    "resource-tool|list, add, replace, extract and remove the resources of a built program"
    "packtool|build, list and extract the launcher's image packs")
if(HELP2MAN)
    set(man_pages)
    foreach(entry IN LISTS man_descriptions)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 program)
        list(GET parts 1 description)
        set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
        add_custom_command(OUTPUT ${page}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
            COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${description}
                    --output=${CMAKE_BINARY_DIR}/man/${program}.1 $<TARGET_FILE:${program}>
            COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/${program}.1
            DEPENDS ${program}
            COMMENT "Manual page of ${program}"
            VERBATIM)
        list(APPEND man_pages ${page})
    endforeach()
    add_custom_target(brightmoor_man_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
else()
    message(STATUS "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
endif()

# Each package carries its copyright file and a changelog, as Debian's policy asks (changelog.gz: the
# packages are native, their version has no Debian revision).
set(package_names tools brightmoor-tools launcher brightmoor-launcher server brightmoor-server)
while(package_names)
    list(POP_FRONT package_names component package)
    set(doc_dir ${CMAKE_BINARY_DIR}/package-doc/${package})
    file(MAKE_DIRECTORY ${doc_dir})
    file(READ ${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog_text)
    string(REPLACE "@PACKAGE@" ${package} changelog_text "${changelog_text}")
    string(REPLACE "@VERSION@" ${PROJECT_VERSION} changelog_text "${changelog_text}")
    file(WRITE ${doc_dir}/changelog "${changelog_text}")
    # -n: no name or time in the gzip header, so the package is the same from one build to the next.
    execute_process(COMMAND gzip -9nf ${doc_dir}/changelog)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${doc_dir}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endwhile()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brightmoor-tools COMPONENT tools)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brightmoor-tools COMPONENT tools
        FILES_MATCHING PATTERN "*.md")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brightmoor)
set(CPACK_PACKAGE_VENDOR "Brightmoor Launcher developers")
set(CPACK_PACKAGE_CONTACT "Brightmoor Launcher developers <maintainers@brightmoor.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools launcher server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies of the programs come from the libraries they link (dpkg-shlibdeps), not from a list here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME brightmoor-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Brightmoor Launcher operator tools\nbrightmoor-publish builds and signs release folders for the update\nserver, brightmoor-update keeps a game folder current without a window,\nquillmark writes a game's settings into the launcher, resource-tool and\npacktool handle the launcher's resources and image packs.")

set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME brightmoor-launcher)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION x11)
set(CPACK_COMPONENT_LAUNCHER_DESCRIPTION
    "Brightmoor Launcher, the skinned game launcher (template)\nThe launcher program without a game's settings: an operator writes\nthem into a copy with quillmark (package brightmoor-tools) and ships\nthat copy with the game.")
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SUGGESTS brightmoor-tools)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME brightmoor-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
set(CPACK_DEBIAN_SERVER_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "nginx, php-fpm, php-bz2")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "Brightmoor Launcher update server recipe\ndownload.php (the batch download script) with an nginx site and a\nPHP-FPM pool as example configuration under /usr/share/brightmoor/server.")

include(CPack)
