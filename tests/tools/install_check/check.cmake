# Packaging checks, run by CTest with `cmake -P`. MODE selects the step:
#   install   cmake --install the build BUILD_DIR into WORK_DIR/prefix
#   cmake     configure and build app.cpp with find_package, outside the tree
#   pkgconfig build app.cpp with the flags pkg-config gives
#   symbols   the library's dynamic symbols: QZCImageData in, QZCException out
#   owncalls  an application with its own GlobalAlloc and BitBlt still gets
#             the library's DIB and drawing
#   readme    the README's first program, built as the README says, converts
#             a picture
#   subproject the library inside a parent project through add_subdirectory
# Everything is written under WORK_DIR (in the build tree), never into the
# source tree.
cmake_minimum_required(VERSION 3.25)

set(PREFIX ${WORK_DIR}/prefix)
set(EXPECTED_OUTPUT "stride 12\npixel 0x001E140A\n")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}\n${err}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

function(expect_app_output program)
  run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${PREFIX}/${LIBDIR}" ${program})
  if(NOT RUN_OUTPUT STREQUAL EXPECTED_OUTPUT)
    message(FATAL_ERROR "${program} printed:\n${RUN_OUTPUT}\nexpected:\n${EXPECTED_OUTPUT}")
  endif()
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${WORK_DIR})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --config ${CONFIG})
  foreach(f include/QZPixorvane/QZPixorvane.h include/QZPixorvane/win32/QZWin32.h bin/pxv-convert
            ${LIBDIR}/cmake/QZPixorvane/QZPixorvaneConfig.cmake ${LIBDIR}/pkgconfig/QZPixorvane.pc)
    if(NOT EXISTS ${PREFIX}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  # The installed converter finds the installed library by itself.
  run(${PREFIX}/bin/pxv-convert --help)

elseif(MODE STREQUAL "cmake")
  set(build ${WORK_DIR}/cmake-app)
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  # The package must come from the scratch prefix, not from anywhere else.
  file(STRINGS ${build}/CMakeCache.txt found REGEX "^QZPixorvane_DIR:")
  if(NOT found STREQUAL "QZPixorvane_DIR:PATH=${PREFIX}/${LIBDIR}/cmake/QZPixorvane")
    message(FATAL_ERROR "the package was found elsewhere: ${found}")
  endif()
  run(${CMAKE_COMMAND} --build ${build})
  expect_app_output(${build}/app)

elseif(MODE STREQUAL "pkgconfig" OR MODE STREQUAL "owncalls" OR MODE STREQUAL "readme")
  set(build ${WORK_DIR}/${MODE}-app)
  file(REMOVE_RECURSE ${build})
  file(MAKE_DIRECTORY ${build})
  # Only the scratch prefix is searched, so no other copy can answer.
  set(pc_env "PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig" "PKG_CONFIG_LIBDIR=${PREFIX}/${LIBDIR}/pkgconfig")
  run(${CMAKE_COMMAND} -E env ${pc_env} ${PKG_CONFIG} --cflags --libs QZPixorvane)
  string(STRIP "${RUN_OUTPUT}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # With a run path, as the README shows, the program finds the library
  # without LD_LIBRARY_PATH.
  set(rpath -Wl,-rpath,${PREFIX}/${LIBDIR})
  if(MODE STREQUAL "pkgconfig")
    run(${CXX} -Wall -Wextra -Werror ${SOURCE_DIR}/app.cpp ${flags} ${rpath} -o ${build}/app)
    run(${build}/app)
    if(NOT RUN_OUTPUT STREQUAL EXPECTED_OUTPUT)
      message(FATAL_ERROR "app printed:\n${RUN_OUTPUT}\nexpected:\n${EXPECTED_OUTPUT}")
    endif()
  elseif(MODE STREQUAL "owncalls")
    # -rdynamic puts the application's functions where the dynamic linker
    # looks first, the strongest case for taking the library's calls over.
    run(${CXX} -Wall -Wextra -Werror -rdynamic ${SOURCE_DIR}/own_calls.cpp ${flags} ${rpath} -o ${build}/app)
    run(${build}/app)
    if(NOT RUN_OUTPUT STREQUAL "own calls kept\n")
      message(FATAL_ERROR "own_calls printed:\n${RUN_OUTPUT}")
    endif()
  else()
    # The program is the README's block that follows "A first program",
    # as it stands there.
    file(STRINGS ${README} lines)
    set(program "")
    set(state 0)
    foreach(line IN LISTS lines)
      if(state EQUAL 0 AND line MATCHES "^A first program")
        set(state 1)
      elseif(state EQUAL 1 AND line MATCHES "^    ")
        set(state 2)
      endif()
      if(state EQUAL 2)
        if(line MATCHES "^    " OR line STREQUAL "")
          string(REGEX REPLACE "^    " "" line "${line}")
          string(APPEND program "${line}\n")
        else()
          break()
        endif()
      endif()
    endforeach()
    if(program STREQUAL "")
      message(FATAL_ERROR "no first program in ${README}")
    endif()
    file(WRITE ${build}/first.cpp "${program}")
    run(${CXX} -Wall -Wextra -Werror ${build}/first.cpp ${flags} ${rpath} -o ${build}/first)
    run(${build}/first ${PICTURE} ${build}/picture.png)
    if(NOT RUN_OUTPUT MATCHES "127 x 64")
      message(FATAL_ERROR "the README's first program printed:\n${RUN_OUTPUT}")
    endif()
    file(READ ${build}/picture.png head LIMIT 4 HEX)
    if(NOT head STREQUAL "89504e47")
      message(FATAL_ERROR "the README's first program wrote no PNG file")
    endif()
  endif()

elseif(MODE STREQUAL "subproject")
  set(build ${WORK_DIR}/subproject)
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/parent -B ${build} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DPXV_SOURCE_DIR=${PXV_SOURCE_DIR})
  file(STRINGS ${build}/CMakeCache.txt cache)
  foreach(entry IN LISTS cache)
    if(entry MATCHES "^CMAKE_BUILD_TYPE:[A-Z]+=(.+)$")
      message(FATAL_ERROR "the parent's build type was set: ${entry}")
    endif()
    if(entry MATCHES "^PXV_BUILD_(TESTS|BENCH|EXAMPLES|FUZZ_REPLAY):BOOL=(.*)$" AND NOT CMAKE_MATCH_2 STREQUAL "OFF")
      message(FATAL_ERROR "on by default inside a parent project: ${entry}")
    endif()
  endforeach()
  run(${CMAKE_COMMAND} --build ${build} --target help)
  foreach(target pxv-convert gdi_reference fuzz_load_replay)
    string(FIND "${RUN_OUTPUT}" "${target}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the parent project builds ${target}")
    endif()
  endforeach()

elseif(MODE STREQUAL "symbols")
  run(${NM} -D --defined-only -C ${LIBRARY})
  set(symbols "${RUN_OUTPUT}")
  if(NOT symbols MATCHES "QZCImageData::Create\\(int, int, int\\)")
    message(FATAL_ERROR "QZCImageData is not exported from ${LIBRARY}:\n${symbols}")
  endif()
  string(REGEX MATCHALL "[^\n]*QZCException[^\n]*" leaked "${symbols}")
  if(leaked)
    list(JOIN leaked "\n" leaked)
    message(FATAL_ERROR "QZCException is exported from ${LIBRARY}:\n${leaked}")
  endif()

else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
