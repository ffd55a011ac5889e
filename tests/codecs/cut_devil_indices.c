/* Prints a CUT file as DevIL decodes it: "width height\n", then one index
   byte per pixel, rows from the top. An independent reader of the files the
   CUT encoder writes (it ignores the lead fields, as the decoder does). */
#include <IL/il.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  ilInit();
  ILuint id;
  ilGenImages(1, &id);
  ilBindImage(id);
  if (!ilLoad(IL_CUT, argv[1])) return 1;
  if (ilGetInteger(IL_IMAGE_FORMAT) != IL_COLOUR_INDEX || ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL) != 1) return 3;
  const int w = ilGetInteger(IL_IMAGE_WIDTH), h = ilGetInteger(IL_IMAGE_HEIGHT);
  const ILubyte* data = ilGetData();
  printf("%d %d\n", w, h);
  const int bottomUp = ilGetInteger(IL_IMAGE_ORIGIN) != IL_ORIGIN_UPPER_LEFT;
  for (int y = 0; y < h; ++y) fwrite(data + (size_t)(bottomUp ? h - 1 - y : y) * (size_t)w, 1, (size_t)w, stdout);
  return 0;
}
