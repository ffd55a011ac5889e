# The example converter, run on a sample bitmap as the README's first
# command runs it, and on the mistakes it must explain.
if(TARGET pxv-convert)
  add_test(NAME example.pxv_convert
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:pxv-convert>
      -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/data/bmp/pal8rle.bmp
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/pxv_convert
      -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/pxv_convert_check.cmake)
endif()
