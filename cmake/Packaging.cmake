# What `cmake --install` places and the Debian package CPack builds from the
# same rules.
include(GNUInstallDirs)

set(GIT_CLIENT_DATA ${PROJECT_SOURCE_DIR}/apps/git-client/data)
install(TARGETS git-client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${GIT_CLIENT_DATA}/org.example.GitClient.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${GIT_CLIENT_DATA}/org.example.GitClient.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${GIT_CLIENT_DATA}/org.example.GitClient.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${GIT_CLIENT_DATA}/org.example.GitClient-symbolic.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
install(FILES ${GIT_CLIENT_DATA}/git-client.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME git-client)
set(CPACK_PACKAGE_VENDOR "The Git Client developers")
set(CPACK_PACKAGE_CONTACT "The Git Client developers <git-client@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for Git repositories")
set(CPACK_PACKAGE_DESCRIPTION
    "Opens one local Git repository on three screens: changes with staging and\n"
    "the commit message, the commit history graph, and branches, tags, remotes\n"
    "and stashes with fetch, pull and push over HTTPS and SSH.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/git-client")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A package without the build's debugging sections is a tenth of the size.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
# The libraries come from dpkg-shlibdeps; what the program loads at run time
# (Qt's platform plugins, the fonts it draws with, git for hooks and signing
# programs it starts) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-inter, fonts-jetbrains-mono, fonts-noto-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git, qt6-wayland, openssh-client, gnupg")
include(CPack)
