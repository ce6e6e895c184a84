# SALVORIN_VERSION: the project's version, with `git describe` appended when the source is a git
# checkout, so that a build names the commit it came from. Only the characters a Debian version
# allows are kept, so the package carries the very same string.
set(SALVORIN_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --always
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE describe OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE describe_status ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(describe_status EQUAL 0 AND describe)
    string(REGEX REPLACE "[^A-Za-z0-9.+~]" "." describe "${describe}")
    string(APPEND SALVORIN_VERSION "+${describe}")
    # A commit, a checkout or a reset moves HEAD and appends to its log: configure again then, so
    # the version follows the commit that is built.
    foreach(moved ${git_dir}/HEAD ${git_dir}/logs/HEAD)
      if(EXISTS ${moved})
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${moved})
      endif()
    endforeach()
  endif()
endif()
