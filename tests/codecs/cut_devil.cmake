# DevIL as an independent reader of the CUT files the encoder writes (no
# other reader on the machine accepts their lead fields): a small driver
# that prints the indices, handed to the CUT codec test.
find_library(PXV_DEVIL_IL IL)
find_path(PXV_DEVIL_INCLUDE IL/il.h)
if(PXV_DEVIL_IL AND PXV_DEVIL_INCLUDE AND TARGET cut_codec_test)
  add_executable(cut_devil_indices ${CMAKE_CURRENT_SOURCE_DIR}/codecs/cut_devil_indices.c)
  target_include_directories(cut_devil_indices PRIVATE ${PXV_DEVIL_INCLUDE})
  target_link_libraries(cut_devil_indices PRIVATE ${PXV_DEVIL_IL})
  target_compile_definitions(cut_codec_test PRIVATE PXV_CUT_DEVIL="$<TARGET_FILE:cut_devil_indices>")
  add_dependencies(cut_codec_test cut_devil_indices)
endif()
