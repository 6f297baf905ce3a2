# What an install to the system changes besides its own files, and an uninstall takes back. The
# system is the prefix /usr or /usr/local with no DESTDIR (a staging folder or another prefix just
# gets the files): the linker's cache (ldconfig), GdkPixbuf's loaders cache when the module is in
# the folder GdkPixbuf reads, the MIME database of the prefix's share/mime, and the rule that tells
# libmagic a Snapshot image, kept in /etc/magic between two marker lines.
# Included by the install's last step and by cmake/uninstall.cmake, after install_settings.cmake.

set(PCXFILTER_MAGIC_BEGIN "# pcxfilter: Ami Pro Snapshot images (removed on uninstall)\n")
set(PCXFILTER_MAGIC_END "# pcxfilter: end\n")

# Gives /etc/magic's text without our rule.
function(pcxfilter_magic_without_ours text out)
  string(FIND "${text}" "${PCXFILTER_MAGIC_BEGIN}" begin)
  string(FIND "${text}" "${PCXFILTER_MAGIC_END}" end)
  if(begin GREATER_EQUAL 0 AND end GREATER begin)
    string(LENGTH "${PCXFILTER_MAGIC_END}" end_length)
    math(EXPR after "${end} + ${end_length}")
    string(SUBSTRING "${text}" 0 ${begin} before)
    string(SUBSTRING "${text}" ${after} -1 rest)
    set(text "${before}${rest}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Adds our rule to /etc/magic (ADD) or takes it out (REMOVE).
function(pcxfilter_update_magic prefix action)
  set(local_magic /etc/magic)
  if(DEFINED PCXFILTER_LOCAL_MAGIC)  # a copy, for the test
    set(local_magic ${PCXFILTER_LOCAL_MAGIC})
  endif()
  set(text "")
  if(EXISTS ${local_magic})
    file(READ ${local_magic} text)
  endif()
  pcxfilter_magic_without_ours("${text}" updated)
  set(rule "${prefix}/${PCXFILTER_DATADIR}/pcxfilter/pcxfilter.magic")
  if(action STREQUAL "ADD" AND EXISTS "${rule}")
    file(READ "${rule}" ours)
    string(APPEND updated "${PCXFILTER_MAGIC_BEGIN}${ours}${PCXFILTER_MAGIC_END}")
  endif()
  if(NOT updated STREQUAL text)
    message(STATUS "Updating ${local_magic}")
    file(WRITE ${local_magic} "${updated}")
  endif()
endfunction()

# After the MIME packages of `mimedir` changed: the database is made again, or, once no package
# is left, the database made of them goes.
function(pcxfilter_update_mime mimedir)
  file(GLOB packages "${mimedir}/packages/*.xml")
  file(GLOB made LIST_DIRECTORIES true "${mimedir}/*")
  list(REMOVE_ITEM made "${mimedir}/packages")
  if(packages)
    find_program(update_mime update-mime-database)
    if(update_mime)
      message(STATUS "Updating the MIME database in ${mimedir}")
      execute_process(COMMAND ${update_mime} ${mimedir})
    endif()
  elseif(made)
    message(STATUS "Removing the MIME database of no package in ${mimedir}")
    file(REMOVE_RECURSE ${made})
  endif()
endfunction()

function(pcxfilter_integrate prefix destdir action)
  string(REGEX REPLACE "/+$" "" prefix "${prefix}")
  if(NOT destdir STREQUAL "" OR NOT prefix MATCHES "^/usr(/local)?$")
    message(STATUS "Not an install to the system (${destdir}${prefix}): "
                   "the system's caches are left as they are")
    return()
  endif()
  find_program(ldconfig ldconfig PATHS /sbin /usr/sbin)
  if(ldconfig)
    message(STATUS "Updating the linker's cache (ldconfig)")
    execute_process(COMMAND ${ldconfig})
  endif()
  if(PCXFILTER_INSTALLED_MODULEDIR STREQUAL "")
    return()  # built without the GdkPixbuf loader
  endif()
  set(moduledir "${PCXFILTER_INSTALLED_MODULEDIR}")
  if(NOT IS_ABSOLUTE "${moduledir}")
    set(moduledir "${prefix}/${moduledir}")
  endif()
  if(moduledir STREQUAL GDK_PIXBUF_SYSTEM_MODULEDIR)
    message(STATUS "Updating the GdkPixbuf loaders cache")
    execute_process(COMMAND "${GDK_PIXBUF_QUERY_LOADERS}" --update-cache)
  elseif(action STREQUAL "ADD")
    message(STATUS "GdkPixbuf reads its loaders from ${GDK_PIXBUF_SYSTEM_MODULEDIR} alone: "
                   "for viewers to open PCX files, configure with "
                   "-DPCXFILTER_PIXBUF_MODULEDIR=${GDK_PIXBUF_SYSTEM_MODULEDIR} and install again")
  endif()
  pcxfilter_update_mime("${prefix}/${PCXFILTER_DATADIR}/mime")
  pcxfilter_update_magic("${prefix}" ${action})
endfunction()
