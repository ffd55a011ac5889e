# The Windows reference for the drawing layer. tools/gdi_reference draws
# through Win32 calls only; it is built here against the layer and, by the
# test, with mingw-w64 against Windows' own headers, run under Wine. The test
# compares the two dumps and skips when mingw-w64 or Wine is missing or Wine
# cannot start.
add_executable(gdi_reference ${CMAKE_CURRENT_SOURCE_DIR}/tools/gdi_reference/gdi_reference.cpp)
target_compile_options(gdi_reference PRIVATE ${PXV_WARNINGS})
target_link_libraries(gdi_reference PRIVATE pxv_static)

find_program(PXV_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(PXV_WINE NAMES wine64 wine PATHS /usr/lib/wine)
foreach(_v PXV_MINGW_CXX PXV_WINE)
  if(NOT ${_v})
    set(${_v} "")
  endif()
endforeach()

add_test(NAME GdiReference.AgreesWithWine
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/gdi_reference/run_reference.sh
          $<TARGET_FILE:gdi_reference>
          ${CMAKE_CURRENT_SOURCE_DIR}/tools/gdi_reference/gdi_reference.cpp
          ${CMAKE_CURRENT_BINARY_DIR}/gdi_reference.wine
          "${PXV_MINGW_CXX}" "${PXV_WINE}")
# Wine's first start in a fresh prefix can take a while.
set_tests_properties(GdiReference.AgreesWithWine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
