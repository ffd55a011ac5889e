// The application's entry to file input and output: an image object owns
// its codecs and one picture, recognises the type of a file, resource,
// memory block or stream, loads it through the matching decoder and saves
// the picture through the encoder of a given file-type id.
#ifndef QZPIXORVANE_QZCIMAGEOBJECT_H
#define QZPIXORVANE_QZCIMAGEOBJECT_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZPixorvaneExport.h"
#include "QZStreams.h"
#include "QZWin32.h"

class QZCCodecRegistry;

class QZPXV_API QZCImageObject {
 public:
  // An empty picture, no progress notification and the built-in codecs.
  QZCImageObject();
  // Its own built-in codecs (codecs added to the source are not carried
  // over), a copy of the source's picture and its notification.
  QZCImageObject(const QZCImageObject& source);
  // Copies the picture and the notification; keeps this object's codecs.
  QZCImageObject& operator=(QZCImageObject& source);
  // Deletes every codec, built-in or added.
  virtual ~QZCImageObject();

  // ---- codecs -------------------------------------------------------------
  // The object owns the codec from here on, unless the answer is false (a
  // null codec, one whose type is neither decoder nor encoder or does not
  // match its interface, or one already registered under another id). A
  // codec already registered under the id in that list is deleted.
  bool AddCodec(LONG id, QZICodec* codec);
  void RemoveCodec(LONG id, const QZCodecType& type);
  // Owned by the object; null for an unknown type.
  QZICodecList* GetCodecs(const QZCodecType& type);

  // ---- picture and notification -------------------------------------------
  QZCImageData& GetObjectData();
  QZCImageData* GetObjectDataPtr();
  // A deep copy of image (an empty one leaves the current picture); answers
  // whether the object holds a picture afterwards.
  bool Attach(QZCImageData& image);
  // Stored for every later load and save; null is ignored. The notification
  // is borrowed and must outlive its use by this object and its copies.
  void SetProgressNotification(QZIProgressNotification* progress);

  // ---- type detection: a file-type id, or -1 ------------------------------
  // Neither rewinds nor closes the stream.
  LONG GetFileType(QZCIStream* stream);
  LONG GetFileType(const unsigned char* data, long size);
  // A real string with a null module is a file path; otherwise name is a
  // resource name (or id) of module (null: the application's own).
  LONG GetFileType(const unsigned short* name, void* module = nullptr,
                   const unsigned short* type = nullptr);
  // The low 16 bits of id as the resource id.
  LONG GetFileType(unsigned int id, void* module, const unsigned short* type);

  // ---- loading: whether the picture is now in the object ------------------
  // Unrecognised data (or a missing stream or decoder) answers false and
  // leaves the stream open and the picture as it was; once the decoder has
  // run, the stream is closed whatever the outcome, an application's own
  // stream included.
  bool Load(QZCIStream* stream, QZCDecoderOptions* options = nullptr);
  bool Load(const unsigned char* data, long size, QZCDecoderOptions* options = nullptr);
  bool Load(const unsigned short* name, QZCDecoderOptions* options = nullptr,
            void* module = nullptr, const unsigned short* type = nullptr);
  bool Load(unsigned int id, QZCDecoderOptions* options, void* module,
            const unsigned short* type);

  // ---- saving ---------------------------------------------------------------
  // A missing stream or encoder answers false and leaves the stream open.
  // Past that point the stream is closed whatever the outcome: after the
  // encoder has run, and for an empty picture, which no encoder can save.
  bool Save(QZCOStream* stream, LONG fileType, QZCEncoderOptions* options = nullptr);
  // The file is written beside the path under a temporary name and takes
  // the path's place only when the whole save succeeded: a failed save
  // leaves any previous file as it was, and a file-type id without an
  // encoder touches nothing.
  bool Save(const unsigned short* path, LONG fileType, QZCEncoderOptions* options = nullptr);

 private:
  LONG DetectFileType(QZCIStream& stream);
  bool LoadFromStream(QZCIStream& stream, QZCDecoderOptions* options);
  bool SaveToStream(QZCOStream& stream, QZIEncoder& encoder, QZCEncoderOptions* options);
  QZIEncoder* FindEncoder(LONG fileType);

  QZCCodecRegistry* m_registry;
  QZCImageData m_image;
  QZIProgressNotification* m_progress;
};

#endif
