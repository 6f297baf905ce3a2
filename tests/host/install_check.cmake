# Installs the build into a fresh prefix and uses it as an outsider would: the files in place,
# a project that finds the library with find_package, the same program built with the flags of
# pkg-config, and the installed pcxconvert finding the installed library and its document
# writers' module. Then the uninstall target leaves nothing behind. The build's own record of its last install (a developer's install
# to the system, say) is put back afterwards, so that its uninstall still removes that one.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DSAMPLE=... -DSOURCE_DIR=...
#         -P install_check.cmake
cmake_minimum_required(VERSION 3.25)

set(records install_manifest.txt install_record.cmake)
function(put_back_records)
  foreach(record ${records})
    file(REMOVE ${BUILD_DIR}/${record})
    if(EXISTS ${WORK_DIR}/saved/${record})
      file(RENAME ${WORK_DIR}/saved/${record} ${BUILD_DIR}/${record})
    endif()
  endforeach()
endfunction()

function(fail)
  put_back_records()
  message(FATAL_ERROR ${ARGN})
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# A module folder given as an absolute path lies outside any prefix: the install would write there.
include(${BUILD_DIR}/install_settings.cmake)
if(IS_ABSOLUTE "${PCXFILTER_INSTALLED_MODULEDIR}")
  message("Skipped: the GdkPixbuf module would be installed in ${PCXFILTER_INSTALLED_MODULEDIR}")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/saved)
foreach(record ${records})
  if(EXISTS ${BUILD_DIR}/${record})
    file(COPY ${BUILD_DIR}/${record} DESTINATION ${WORK_DIR}/saved)
  endif()
endforeach()
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE config ${prefix}/*/pcxfilterConfig.cmake)
file(GLOB_RECURSE pc ${prefix}/*/pcxfilter.pc)
foreach(path include/pcxfilter/pcxfilter.h bin/pcxconvert share/man/man1/pcxconvert.1)
  if(NOT EXISTS ${prefix}/${path})
    fail("not installed: ${path}")
  endif()
endforeach()
if(NOT config OR NOT pc)
  fail("no CMake package or pkg-config file installed")
endif()

# find_package
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/print_pages ${SAMPLE})
if(NOT out STREQUAL "DCX\n160 x 120, 1 bits per pixel\n160 x 120, 4 bits per pixel\n")
  fail("print_pages (find_package) printed:\n${out}")
endif()

# pkg-config
get_filename_component(pc_dir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs pcxfilter)
separate_arguments(flags UNIX_COMMAND "${out}")
run(cc ${CONSUMER_DIR}/print_pages.c ${flags} -o ${WORK_DIR}/print_pages_pc)
get_filename_component(lib_dir ${config} DIRECTORY)
get_filename_component(lib_dir ${lib_dir} DIRECTORY)
get_filename_component(lib_dir ${lib_dir} DIRECTORY)
set(ENV{LD_LIBRARY_PATH} ${lib_dir})
run(${WORK_DIR}/print_pages_pc ${SAMPLE})
if(NOT out MATCHES "^DCX\n")
  fail("print_pages (pkg-config) printed:\n${out}")
endif()
unset(ENV{LD_LIBRARY_PATH})

# The installed pcxconvert loads the installed library, found from its own folder.
run(${prefix}/bin/pcxconvert --info ${SAMPLE})
if(NOT out MATCHES "DCX +160 +120 +1 +one-bit")
  fail("installed pcxconvert printed:\n${out}")
endif()

# It writes documents through the installed document writers' module, found from its own folder
# too (in the library folder's pcxfilter/).
file(GLOB_RECURSE documents_module ${prefix}/*/pcxfilter/pcxdocuments.so)
if(NOT documents_module)
  fail("the document writers' module was not installed")
endif()
run(${prefix}/bin/pcxconvert -q ${SAMPLE} -o ${WORK_DIR}/pages.pdf)
file(READ ${WORK_DIR}/pages.pdf head LIMIT 5 HEX)
if(NOT head STREQUAL "255044462d")  # %PDF-
  fail("the installed pcxconvert wrote no PDF: it begins ${head}")
endif()

# The installed GdkPixbuf loader (when built) loads the installed library, found from its own
# folder: GdkPixbuf's tools, given a cache of it alone, read a sample through it.
if(QUERY_LOADERS)
  file(GLOB_RECURSE module ${prefix}/*/libpixbufloader-pcxfilter.so)
  foreach(path share/mime/packages/pcxfilter.xml share/thumbnailers/pcxfilter.thumbnailer)
    if(NOT EXISTS ${prefix}/${path})
      fail("not installed: ${path}")
    endif()
  endforeach()
  if(NOT module)
    fail("the GdkPixbuf loader was not installed")
  endif()
  run(${QUERY_LOADERS} ${module})
  file(WRITE ${WORK_DIR}/loaders.cache "${out}")
  set(ENV{GDK_PIXBUF_MODULE_FILE} ${WORK_DIR}/loaders.cache)
  run(gdk-pixbuf-thumbnailer -s 64 ${PCX_SAMPLE} ${WORK_DIR}/thumbnail.png)
  if(NOT EXISTS ${WORK_DIR}/thumbnail.png)
    fail("the installed loader made no thumbnail")
  endif()
endif()

# With the loader, /etc/magic gains the Snapshot rule at a system install and loses it at
# uninstall, byte for byte: here on a copy of such a file.
if(QUERY_LOADERS)
  set(local_magic ${WORK_DIR}/magic)
  set(before "# Magic local data for file(1) command.\n# a rule of the machine's own\n")
  file(WRITE ${local_magic} "${before}")
  set(PCXFILTER_LOCAL_MAGIC ${local_magic})
  include(${SOURCE_DIR}/cmake/system_integration.cmake)
  pcxfilter_update_magic(${prefix} ADD)
  pcxfilter_update_magic(${prefix} ADD)  # once only
  run(file --brief --mime-type -m ${local_magic} ${SNAPSHOT_SAMPLE})
  if(NOT out STREQUAL "image/x-ami-pro-snapshot\n")
    fail("with the installed rule, file(1) says: ${out}")
  endif()
  pcxfilter_update_magic(${prefix} REMOVE)
  file(READ ${local_magic} after)
  if(NOT after STREQUAL before)
    fail("the rule's removal left:\n${after}")
  endif()

  # The MIME database of a prefix is made again from its packages, and goes with the last one.
  set(mimedir ${WORK_DIR}/mime)
  file(COPY ${prefix}/${PCXFILTER_DATADIR}/mime/packages DESTINATION ${mimedir})
  pcxfilter_update_mime(${mimedir})
  if(NOT EXISTS ${mimedir}/mime.cache OR NOT EXISTS ${mimedir}/image/x-ami-pro-snapshot.xml)
    fail("no MIME database was made from pcxfilter.xml in ${mimedir}")
  endif()
  file(REMOVE ${mimedir}/packages/pcxfilter.xml)
  pcxfilter_update_mime(${mimedir})
  file(GLOB left LIST_DIRECTORIES true ${mimedir}/*)
  if(NOT left STREQUAL "${mimedir}/packages")
    fail("the MIME database of no package left: ${left}")
  endif()
endif()

# The uninstall target removes every file and every folder the install made.
run(${CMAKE_COMMAND} --build ${BUILD_DIR} --target uninstall)
if(EXISTS ${WORK_DIR}/prefix)
  file(GLOB_RECURSE left LIST_DIRECTORIES true ${prefix}/*)
  fail("left after uninstalling: ${prefix} ${left}")
endif()
put_back_records()
