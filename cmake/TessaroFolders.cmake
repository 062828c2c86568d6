# tessaro_add_folders(dir ...)
# Adds the listed sub-folders of the current folder, in the order given, and
# stops the configuration when a sub-folder with a CMakeLists.txt is missing
# from the list or a listed one has none: no folder joins or leaves the build
# unnoticed.
function(tessaro_add_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      list(FIND ARGN ${child} listed)
      if(listed EQUAL -1)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${child} has a CMakeLists.txt but is not listed in "
                            "${CMAKE_CURRENT_LIST_FILE}")
      endif()
    endif()
  endforeach()
  foreach(dir ${ARGN})
    add_subdirectory(${dir})
  endforeach()
endfunction()
