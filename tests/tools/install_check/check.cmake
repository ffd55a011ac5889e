# Packaging checks, run by CTest with `cmake -P`. MODE selects the step:
#   install   cmake --install the build BUILD_DIR into WORK_DIR/prefix
#   cmake     configure and build app.cpp with find_package, outside the tree
#   pkgconfig build app.cpp with the flags pkg-config gives
#   symbols   the library's dynamic symbols: QZCImageData in, QZCException out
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
  foreach(f include/QZPixorvane/QZPixorvane.h include/QZPixorvane/win32/QZWin32.h
            ${LIBDIR}/cmake/QZPixorvane/QZPixorvaneConfig.cmake ${LIBDIR}/pkgconfig/QZPixorvane.pc)
    if(NOT EXISTS ${PREFIX}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()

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

elseif(MODE STREQUAL "pkgconfig")
  set(build ${WORK_DIR}/pkgconfig-app)
  file(REMOVE_RECURSE ${build})
  file(MAKE_DIRECTORY ${build})
  # Only the scratch prefix is searched, so no other copy can answer.
  set(pc_env "PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig" "PKG_CONFIG_LIBDIR=${PREFIX}/${LIBDIR}/pkgconfig")
  run(${CMAKE_COMMAND} -E env ${pc_env} ${PKG_CONFIG} --cflags --libs QZPixorvane)
  string(STRIP "${RUN_OUTPUT}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} -Wall -Wextra -Werror ${SOURCE_DIR}/app.cpp ${flags} -o ${build}/app)
  expect_app_output(${build}/app)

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
