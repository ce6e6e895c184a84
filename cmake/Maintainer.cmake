# SALVORIN_MAINTAINER: who answers for the Debian package, as "Name <address>" (Debian's format
# has no maintainer without an address). Whoever builds the package names themselves with
# DEBFULLNAME and DEBEMAIL, as Debian's own tools have it; else it is the author of the commit
# built. Without either the package cannot be made and the configuration says so.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(maintainer_name "The Salvorin developers")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(maintainer_name "$ENV{DEBFULLNAME}")
  endif()
  set(SALVORIN_MAINTAINER "${maintainer_name} <$ENV{DEBEMAIL}>")
elseif(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%an <%ae>"
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE SALVORIN_MAINTAINER OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT SALVORIN_MAINTAINER MATCHES "^[^<>]+ <[^<>@]+@[^<>@]+>$" AND NOT WIN32)
  message(WARNING "The Debian package has no maintainer: set DEBFULLNAME and DEBEMAIL to name "
                  "one (cpack -G DEB refuses to build without).")
  set(SALVORIN_MAINTAINER "")
endif()
