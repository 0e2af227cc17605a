# Run by CPack on the staged files before the Debian package is made: Debian
# keeps the programs of its games section in /usr/games, not /usr/bin (a plain
# `cmake --install` keeps bin/, where a user's PATH looks).
set(staged ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT IS_DIRECTORY ${staged}/bin)
  message(FATAL_ERROR "no ${staged}/bin to move to games/")
endif()
file(RENAME ${staged}/bin ${staged}/games)
