# The Debian package of the desktop program: `cpack -G DEB` in the build directory (or
# scripts/package) writes morvek_<version>_amd64.deb with what `cmake --install` installs, the
# program stripped of its debug information.
#
# Only the program a user runs goes in: the install rules name the program, its desktop entry
# and its icon, nothing else. The tests, benchmarks, development tools and the morvek-tasks
# command (a tool for template authors; the program carries its own task engine) have no
# install rules and stay out.

set(MORVEK_PACKAGE_MAINTAINER "Morvek Desktop maintainers <maintainers@morvek.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Start software projects from templates")
# The long description, in lines that fit a terminal (dpkg and apt show them as they are).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Morvek Desktop starts software projects from the Morvek platform's templates:"
       "it downloads a template's task file, runs its steps in a new project folder"
       "with their output live, and opens the project in an AI coding tool.")
# Strips the installed program: the build keeps line tables for stack traces and debuggers,
# which a user's copy does not need (four fifths of the file).
set(CPACK_STRIP_FILES ON)

# morvek_<version>_amd64.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MORVEK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# xz, as Debian's own packages: a quarter smaller than gzip for a few seconds more.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Depends is worked out from the shared libraries the program links (dpkg-shlibdeps, from
# dpkg-dev), so it names the runtime packages of this Debian release and their minimum versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program opens the sign-in page and links in the system browser with xdg-open; without it
# the window and the task runs still work. Task files' privileged commands go through pkexec.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS pkexec)

include(CPack)
