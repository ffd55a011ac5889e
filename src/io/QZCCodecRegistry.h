// The codecs of one image object: two lists ordered by file-type id, one of
// decoders and one of encoders, each owning its codecs.
#ifndef PXV_IO_QZCCODECREGISTRY_H
#define PXV_IO_QZCCODECREGISTRY_H

#include <map>

#include "QZICodec.h"

class QZCCodecList : public QZICodecList {
 public:
  QZCCodecList();
  QZCCodecList(const QZCCodecList&) = delete;
  QZCCodecList& operator=(const QZCCodecList&) = delete;
  // Deletes every codec.
  ~QZCCodecList() override;

  bool First() override;
  bool Next() override;
  bool IsEnd() override;
  QZICodec* GetCodec() override;
  long GetCount() override;

  QZICodec* Find(LONG id) const;
  bool Contains(const QZICodec* codec) const;
  // Stores codec under id, deleting the codec it replaces. False (codec not
  // taken) only when memory runs out.
  bool Put(LONG id, QZICodec* codec);
  void Remove(LONG id);
  void RemoveAll();

  // Asks each decoder in ascending id for the stream's type; the first
  // answer other than -1 wins. Uses (and leaves at the end) the cursor.
  LONG Detect(QZCIStream* stream);

 private:
  typedef std::map<LONG, QZICodec*> Map;
  Map m_entries;
  Map::iterator m_cursor;
};

class QZCCodecRegistry {
 public:
  QZCCodecRegistry();
  QZCCodecRegistry(const QZCCodecRegistry&) = delete;
  QZCCodecRegistry& operator=(const QZCCodecRegistry&) = delete;
  virtual ~QZCCodecRegistry();

  // False, and the codec is not taken, for a null codec, a type other than
  // decoder or encoder, a codec whose interface does not match its type, or
  // a codec already held under another id or in the other list. Adding the
  // codec already registered under the id changes nothing and answers true.
  bool AddCodec(LONG id, QZICodec* codec);
  void RemoveCodec(LONG id, const QZCodecType& type);
  QZICodec* GetCodec(LONG id, const QZCodecType& type);
  QZIDecoder* GetDecoder(LONG id);
  QZIEncoder* GetEncoder(LONG id);
  QZICodecList* GetCodecs(const QZCodecType& type);
  QZCCodecList& Decoders() { return m_decoders; }
  QZCCodecList& Encoders() { return m_encoders; }
  void RemoveAll();

 private:
  QZCCodecList* ListOf(const QZCodecType& type);

  QZCCodecList m_decoders;
  QZCCodecList m_encoders;
};

// Adds codec (which may be null) and deletes it when the registry refuses it:
// how the built-in list fills a registry.
void QZAddBuiltinCodec(QZCCodecRegistry& registry, LONG id, QZICodec* codec);

#endif
