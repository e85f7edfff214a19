# Quorvane's names, each written once for the build, the scripts and the tests: the application
# id, the program's page, the contact, and the release's files. A build writes the release's
# file names into release-names.sh, which scripts/release sources; the tests get each name
# from here as an argument. The tests hold every name to the one they type themselves
# (tests/CMakeLists.txt), never to these. Plain variables, not cached: an edit here reaches
# every build folder at its next configure.
set(QUORVANE_APP_ID "org.quorvane.Quorvane")
set(QUORVANE_HOMEPAGE_URL "https://quorvane.org")
set(QUORVANE_CONTACT "The Quorvane developers <developers@quorvane.org>")

# quorvane_release_names(<version> <prefix>): the release's files of that version, as
# <prefix>_MSI, _ZIP, _DEB, _SOURCE (the tarball, whose members lie in <prefix>_TOP/) and _SUMS.
function(quorvane_release_names version prefix)
    set(${prefix}_MSI quorvane-${version}-windows-x64.msi PARENT_SCOPE)
    set(${prefix}_ZIP quorvane-${version}-windows-x64.zip PARENT_SCOPE)
    set(${prefix}_DEB quorvane_${version}_amd64.deb PARENT_SCOPE)
    set(${prefix}_SOURCE quorvane-${version}.tar.gz PARENT_SCOPE)
    set(${prefix}_TOP quorvane-${version} PARENT_SCOPE)
    set(${prefix}_SUMS SHA256SUMS PARENT_SCOPE)
endfunction()

quorvane_release_names(${PROJECT_VERSION} QUORVANE_RELEASE)
set(QUORVANE_RELEASE_FILES ${QUORVANE_RELEASE_MSI} ${QUORVANE_RELEASE_ZIP} ${QUORVANE_RELEASE_DEB}
    ${QUORVANE_RELEASE_SOURCE} ${QUORVANE_RELEASE_SUMS})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release-names.sh CONTENT [=[
# The release's files, as cmake/Names.cmake names them for version @PROJECT_VERSION@.
msi_file='@QUORVANE_RELEASE_MSI@'
zip_file='@QUORVANE_RELEASE_ZIP@'
deb_file='@QUORVANE_RELEASE_DEB@'
tar_file='@QUORVANE_RELEASE_SOURCE@'
tar_top='@QUORVANE_RELEASE_TOP@'
sums_file='@QUORVANE_RELEASE_SUMS@'
]=] @ONLY)
