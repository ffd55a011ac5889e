# Runs pxv-convert: conversions that must succeed, with a full progress bar
# for the load and the save on a terminal and none elsewhere, standard input
# and output, the help text, then refusals that must say why.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(convert expected_rc expected_text)
  execute_process(COMMAND ${PROGRAM} ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "pxv-convert ${ARGN}: exit status ${rc}, expected ${expected_rc}\n${err}")
  endif()
  string(FIND "${err}" "${expected_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pxv-convert ${ARGN}: no \"${expected_text}\" in its messages:\n${err}")
  endif()
  set(CONVERT_ERRORS "${err}" PARENT_SCOPE)
endfunction()

function(expect_header file hex)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  file(READ ${file} head LIMIT ${bytes} HEX)
  if(NOT head STREQUAL "${hex}")
    message(FATAL_ERROR "${file} starts with ${head}, not ${hex}")
  endif()
endfunction()

# On a terminal (script gives the program one) each step draws its bar.
set(bar "[########################################] 100%")
find_program(SCRIPT script)
if(SCRIPT)
  execute_process(COMMAND ${SCRIPT} -qec "'${PROGRAM}' '${INPUT}' '${WORK_DIR}/tty.bmp'" /dev/null
    RESULT_VARIABLE rc OUTPUT_VARIABLE tty ERROR_VARIABLE tty_err)
  foreach(step "loading  ${bar}" "saving   ${bar}")
    string(FIND "${tty}" "${step}" at)
    if(NOT rc EQUAL 0 OR at EQUAL -1)
      message(FATAL_ERROR "on a terminal: status ${rc}, no \"${step}\" in:\n${tty}${tty_err}")
    endif()
  endforeach()
else()
  message(STATUS "script (bsdutils) not found: the bars on a terminal are not checked")
endif()

# Elsewhere no bar, and no carriage returns in a log.
convert(0 "written as BMP" ${INPUT} ${WORK_DIR}/out.bmp)
if(CONVERT_ERRORS MATCHES "loading|saving|\r")
  message(FATAL_ERROR "a progress bar on a standard error that is no terminal:\n${CONVERT_ERRORS}")
endif()
expect_header(${WORK_DIR}/out.bmp 424d)
convert(0 "written as BMP" ${INPUT} ${WORK_DIR}/named.data bmp)
convert(0 "written as PNG" ${INPUT} ${WORK_DIR}/out.png)
expect_header(${WORK_DIR}/out.png 89504e47)
convert(0 "written as JPEG" ${WORK_DIR}/out.png ${WORK_DIR}/out.jpg)

# Help: usage and the types of this build, on standard output.
foreach(flag -h --help)
  execute_process(COMMAND ${PROGRAM} ${flag} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "pxv-convert ${flag}: status ${rc}, errors:\n${err}")
  endif()
  foreach(text "usage: pxv-convert IN OUT [type]" "This build reads:  BMP (bmp)" "This build writes: BMP (bmp)"
               "PNG (png)" "JPEG (jpg")
    string(FIND "${out}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "pxv-convert ${flag}: no \"${text}\" in:\n${out}")
    endif()
  endforeach()
endforeach()

# Standard input and output: the same file as from and to paths.
execute_process(COMMAND ${PROGRAM} - - png INPUT_FILE ${INPUT} OUTPUT_FILE ${WORK_DIR}/piped.png
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "standard input: BMP, 127 x 64" OR NOT err MATCHES "standard output: written as PNG")
  message(FATAL_ERROR "pxv-convert - - png: status ${rc}\n${err}")
endif()
file(SHA256 ${WORK_DIR}/piped.png piped)
file(SHA256 ${WORK_DIR}/out.png direct)
if(NOT piped STREQUAL direct)
  message(FATAL_ERROR "the PNG written to standard output differs from the one written to a file")
endif()
execute_process(COMMAND ${PROGRAM} - ${WORK_DIR}/fromstdin.bmp INPUT_FILE ${WORK_DIR}/out.png
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pxv-convert - fromstdin.bmp: status ${rc}\n${err}")
endif()
expect_header(${WORK_DIR}/fromstdin.bmp 424d)
convert(1 "writing to standard output needs the type" ${INPUT} -)
file(WRITE ${WORK_DIR}/empty.bmp "")
execute_process(COMMAND ${PROGRAM} - ${WORK_DIR}/x.bmp INPUT_FILE ${WORK_DIR}/empty.bmp
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "standard input is empty")
  message(FATAL_ERROR "pxv-convert from an empty standard input: status ${rc}\n${err}")
endif()

# Refusals of the arguments and of the input.
convert(1 "unknown file type \"xyz\"" ${INPUT} ${WORK_DIR}/out.xyz)
convert(1 "writes no EPS files" ${INPUT} ${WORK_DIR}/out.eps)
convert(1 "cannot tell the type" ${INPUT} ${WORK_DIR}/noextension)
convert(1 "cannot tell the type" ${INPUT} ${WORK_DIR}/dotted.folder/noextension)
convert(1 "cannot open ${WORK_DIR}/missing.bmp: No such file or directory" ${WORK_DIR}/missing.bmp ${WORK_DIR}/x.bmp)
convert(1 "is not a picture" ${CMAKE_CURRENT_LIST_FILE} ${WORK_DIR}/x.bmp)
convert(1 "${WORK_DIR} is a folder, not a picture" ${WORK_DIR} ${WORK_DIR}/x.bmp)
convert(1 "${WORK_DIR}/empty.bmp is empty" ${WORK_DIR}/empty.bmp ${WORK_DIR}/x.bmp)
convert(2 "usage" ${INPUT})

# A load that fails gives the decoder's own reason: a JPEG file cut after
# its headers, before any scan.
file(READ ${WORK_DIR}/out.jpg jpeg LIMIT 300 HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" jpeg "${jpeg}")
execute_process(COMMAND /usr/bin/printf "${jpeg}" OUTPUT_FILE ${WORK_DIR}/cut.jpg)
convert(1 "cannot load ${WORK_DIR}/cut.jpg: the JPEG decoder refused it: " ${WORK_DIR}/cut.jpg ${WORK_DIR}/x.bmp)
if(NOT CONVERT_ERRORS MATCHES "refused it: [A-Za-z]")
  message(FATAL_ERROR "no reason from the decoder:\n${CONVERT_ERRORS}")
endif()

# A save that fails says why, where the system tells.
convert(1 "cannot save ${WORK_DIR} as BMP: ${WORK_DIR} is a folder" ${INPUT} ${WORK_DIR} bmp)
file(MAKE_DIRECTORY ${WORK_DIR}/folder.png)
convert(1 "${WORK_DIR}/folder.png is a folder" ${INPUT} ${WORK_DIR}/folder.png)
convert(1 "folder ${WORK_DIR}/nowhere: No such file or directory" ${INPUT} ${WORK_DIR}/nowhere/x.png)
convert(1 "${WORK_DIR}/out.bmp is not a folder" ${INPUT} ${WORK_DIR}/out.bmp/x.png)

# A folder the program may not write in: read-only for an ordinary user; a
# root-owned folder for a program that runs as nobody when the test runs as
# root (root writes anywhere).
file(MAKE_DIRECTORY ${WORK_DIR}/locked)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(SETPRIV setpriv)
if(NOT uid STREQUAL "0")
  file(CHMOD ${WORK_DIR}/locked PERMISSIONS OWNER_READ OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  convert(1 "folder ${WORK_DIR}/locked: Permission denied" ${INPUT} ${WORK_DIR}/locked/x.png)
  file(CHMOD ${WORK_DIR}/locked PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
elseif(SETPRIV)
  execute_process(COMMAND ${SETPRIV} --reuid=65534 --regid=65534 --clear-groups
      ${PROGRAM} ${INPUT} ${WORK_DIR}/locked/x.png
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "folder ${WORK_DIR}/locked: Permission denied")
    message(FATAL_ERROR "a save into a folder without write permission: status ${rc}\n${err}")
  endif()
else()
  message(STATUS "running as root without setpriv: the permission case is not checked")
endif()
