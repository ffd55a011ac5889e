# The example converter, run on a sample bitmap as the README's first
# command runs it, and on the mistakes it must explain.
if(TARGET pxv-convert)
  add_test(NAME example.pxv_convert
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:pxv-convert>
      -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/data/bmp/pal8rle.bmp
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/pxv_convert
      -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/pxv_convert_check.cmake)
endif()

# CMYK and YCCK JPEG files of the corpus, converted and compared with
# Pillow's decode.
if(TARGET pxv-convert)
  add_test(NAME example.pxv_convert_cmyk
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/pxv_convert_cmyk.py $<TARGET_FILE:pxv-convert>
      ${PXV_DEFAULT_CORPUS} ${CMAKE_CURRENT_BINARY_DIR}/pxv_convert_cmyk)
  set_tests_properties(example.pxv_convert_cmyk PROPERTIES SKIP_RETURN_CODE 77)
endif()
