# The Windows reference for the metafile player: tools/metafile_reference
# records metafiles and plays them under Wine (built with mingw-w64 against
# Windows' own headers), and the layer's build plays the same bytes. Skips
# when mingw-w64 or Wine is missing or Wine cannot start.
add_executable(metafile_reference ${CMAKE_CURRENT_SOURCE_DIR}/tools/metafile_reference/metafile_reference.cpp)
target_compile_options(metafile_reference PRIVATE ${PXV_WARNINGS})
target_link_libraries(metafile_reference PRIVATE pxv_static)

get_filename_component(PXV_METAFILE_CORPUS ${PROJECT_SOURCE_DIR}/../shared/corpus ABSOLUTE)
add_test(NAME MetafileReference.AgreesWithWine
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/metafile_reference/run_reference.sh
          $<TARGET_FILE:metafile_reference>
          ${CMAKE_CURRENT_SOURCE_DIR}/tools/metafile_reference/metafile_reference.cpp
          ${CMAKE_CURRENT_BINARY_DIR}/metafile_reference.wine
          "${PXV_MINGW_CXX}" "${PXV_WINE}" ${PXV_METAFILE_CORPUS})
set_tests_properties(MetafileReference.AgreesWithWine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
