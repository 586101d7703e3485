# Makes the distribution folder that ZANINST installs from: every file under
# its packed name (the last letter of the extension an underscore), and
# zaninst itself. Run by the `dist` target with cmake -P; the variables are
# set there.
#
#   DIST_DIR   the folder to make (emptied first)
#   WORK_DIR   scratch space for the sample export
#   ZANPRO ZANC ZANCLONG ZANCOM ZANINST ZANRUN   the built programs
#   DOCS       ZANPRO.DOC, FILE_ID.DIZ, WHATS.NEW
#   SAMPLES    .ANS pictures with 8.3 names; the last one is also exported
#   TOKEN      the converters' invocation token

foreach(v DIST_DIR WORK_DIR ZANPRO ZANC ZANCLONG ZANCOM ZANINST ZANRUN DOCS SAMPLES TOKEN)
  if("${${v}}" STREQUAL "")
    message(FATAL_ERROR "make_dist.cmake: ${v} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${DIST_DIR}" "${WORK_DIR}")
file(MAKE_DIRECTORY "${DIST_DIR}" "${WORK_DIR}")

set(executable_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

function(pack from name mode)
  file(COPY_FILE "${from}" "${DIST_DIR}/${name}" RESULT copied)
  if(NOT copied EQUAL 0)
    message(FATAL_ERROR "cannot copy ${from} to ${DIST_DIR}/${name}: ${copied}")
  endif()
  file(CHMOD "${DIST_DIR}/${name}" PERMISSIONS ${${mode}})
endfunction()

# The packed programs are the executables themselves: the loader runs
# ZANPRO.EXE as the host program it is once it is installed.
pack("${ZANPRO}" ZANPRO.EX_ executable_mode)
pack("${ZANC}" ZANC.EX_ executable_mode)
pack("${ZANCLONG}" ZANCLONG.EX_ executable_mode)
pack("${ZANCOM}" ZANCOM.EX_ executable_mode)
pack("${ZANINST}" zaninst executable_mode)
# The installer's own command interpreter for the copy batches, beside it
# where the loader looks first; not a distribution file, so not installed.
pack("${ZANCOM}" zancom executable_mode)

foreach(doc ${DOCS})
  get_filename_component(name "${doc}" NAME)
  string(REGEX REPLACE ".$" "_" packed "${name}")
  pack("${doc}" "${packed}" file_mode)
endforeach()

foreach(picture ${SAMPLES})
  get_filename_component(stem "${picture}" NAME_WE)
  string(TOUPPER "${stem}" stem)
  pack("${picture}" "${stem}.AN_" file_mode)
  set(export_picture "${picture}")
  set(export_stem "${stem}")
endforeach()

# The sample export, made as ZANPRO makes it: the command interpreter types
# the picture onto a cleared screen, then ZANC converts the cells.
file(COPY_FILE "${export_picture}" "${WORK_DIR}/${export_stem}.ANS")
execute_process(COMMAND "${ZANRUN}" --screen "${WORK_DIR}/picture.scr" -- "${ZANCOM}" /C TYPE "${export_stem}.ANS"
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE typed)
if(NOT typed EQUAL 0)
  message(FATAL_ERROR "zancom could not type ${export_stem}.ANS (exit ${typed})")
endif()
execute_process(COMMAND "${ZANRUN}" --screen-in "${WORK_DIR}/picture.scr" --keys "{ENTER}" --
                        "${ZANC}" "${TOKEN}${export_stem}.ZAN"
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE converted)
set(export_size 0)
if(EXISTS "${WORK_DIR}/${export_stem}.ZAN")
  file(SIZE "${WORK_DIR}/${export_stem}.ZAN" export_size)
endif()
if(NOT converted EQUAL 0 OR export_size EQUAL 0)
  message(FATAL_ERROR "zanc could not export ${export_stem}.ANS (exit ${converted})")
endif()
pack("${WORK_DIR}/${export_stem}.ZAN" "${export_stem}.ZA_" file_mode)
file(REMOVE_RECURSE "${WORK_DIR}")

file(GLOB made RELATIVE "${DIST_DIR}" "${DIST_DIR}/*")
list(SORT made)
string(REPLACE ";" " " made "${made}")
message(STATUS "dist: ${made}")
