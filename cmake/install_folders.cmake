# The folders an install makes: noted at its first step, before anything is in place, so that
# uninstalling removes those and never a folder that was there before. The note
# (install_record.cmake in the build folder) also keeps the prefix and the DESTDIR of the install.
# Included by the install's first step and by cmake/uninstall.cmake, after install_settings.cmake.
set(PCXFILTER_INSTALL_RECORD ${PCXFILTER_BINARY_DIR}/install_record.cmake)

function(pcxfilter_note_new_folders)
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  set(destdir "$ENV{DESTDIR}")
  set(new "")
  # Installed again at the same place, the folders the first install made are still its own.
  if(EXISTS "${PCXFILTER_INSTALL_RECORD}")
    include("${PCXFILTER_INSTALL_RECORD}")
    if(PCXFILTER_RECORDED_PREFIX STREQUAL prefix AND PCXFILTER_RECORDED_DESTDIR STREQUAL destdir)
      set(new ${PCXFILTER_RECORDED_NEW_FOLDERS})
    endif()
  endif()
  foreach(folder ${PCXFILTER_INSTALL_FOLDERS})
    if(NOT IS_ABSOLUTE "${folder}")
      set(folder "${prefix}/${folder}")
    endif()
    cmake_path(NORMAL_PATH folder)
    set(folder "${destdir}${folder}")
    string(REGEX REPLACE "/+$" "" folder "${folder}")
    while(NOT folder STREQUAL "" AND NOT EXISTS "${folder}")
      list(APPEND new "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES new)
  file(WRITE "${PCXFILTER_INSTALL_RECORD}"
       "set(PCXFILTER_RECORDED_PREFIX \"${prefix}\")\n"
       "set(PCXFILTER_RECORDED_DESTDIR \"${destdir}\")\n"
       "set(PCXFILTER_RECORDED_NEW_FOLDERS \"${new}\")\n")
endfunction()

# Removes the folders the install made that are empty now, the deepest first.
function(pcxfilter_remove_new_folders)
  list(SORT PCXFILTER_RECORDED_NEW_FOLDERS)
  list(REVERSE PCXFILTER_RECORDED_NEW_FOLDERS)  # a folder sorts before the folders inside it
  foreach(folder ${PCXFILTER_RECORDED_NEW_FOLDERS})
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
      if(NOT left)
        message(STATUS "Removing folder ${folder}")
        file(REMOVE_RECURSE "${folder}")
      endif()
    endif()
  endforeach()
endfunction()
