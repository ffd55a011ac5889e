// Codec lists and the registry of one image object.
#include "io/QZCCodecRegistry.h"

#include <new>

// ---------------------------------------------------------------------------
// List. The cursor is always either end() or a live entry: erasing the entry
// under it moves it to the end, so a later Next or GetCodec stays defined.

QZCCodecList::QZCCodecList() : m_entries(), m_cursor(m_entries.end()) {}

QZCCodecList::~QZCCodecList() { RemoveAll(); }

bool QZCCodecList::First() {
  m_cursor = m_entries.begin();
  return m_cursor != m_entries.end();
}

bool QZCCodecList::Next() {
  if (m_cursor == m_entries.end()) return false;
  ++m_cursor;
  return m_cursor != m_entries.end();
}

bool QZCCodecList::IsEnd() { return m_cursor == m_entries.end(); }

QZICodec* QZCCodecList::GetCodec() {
  return m_cursor == m_entries.end() ? nullptr : m_cursor->second;
}

long QZCCodecList::GetCount() { return static_cast<long>(m_entries.size()); }

QZICodec* QZCCodecList::Find(LONG id) const {
  const Map::const_iterator it = m_entries.find(id);
  return it == m_entries.end() ? nullptr : it->second;
}

bool QZCCodecList::Contains(const QZICodec* codec) const {
  for (const auto& entry : m_entries)
    if (entry.second == codec) return true;
  return false;
}

bool QZCCodecList::Put(LONG id, QZICodec* codec) {
  const Map::iterator it = m_entries.find(id);
  if (it != m_entries.end()) {
    QZICodec* old = it->second;
    it->second = codec;
    if (old != codec) delete old;
    return true;
  }
  try {
    m_entries.emplace(id, codec);
  } catch (...) {
    return false;
  }
  return true;
}

void QZCCodecList::Remove(LONG id) {
  const Map::iterator it = m_entries.find(id);
  if (it == m_entries.end()) return;
  if (m_cursor == it) m_cursor = m_entries.end();
  QZICodec* codec = it->second;
  m_entries.erase(it);
  delete codec;
}

void QZCCodecList::RemoveAll() {
  // Detach first: a codec's destructor must not find itself still listed.
  Map entries;
  entries.swap(m_entries);
  m_cursor = m_entries.end();
  for (auto& entry : entries) delete entry.second;
}

LONG QZCCodecList::Detect(QZCIStream* stream) {
  LONG result = -1;
  if (stream == nullptr) return result;
  First();
  while (!IsEnd() && result == -1) {
    QZICodec* codec = GetCodec();
    QZIDecoder* decoder = dynamic_cast<QZIDecoder*>(codec);
    if (decoder != nullptr) result = decoder->GetFileType(stream);
    Next();
  }
  return result;
}

// ---------------------------------------------------------------------------
// Registry.

QZCCodecRegistry::QZCCodecRegistry() {}

QZCCodecRegistry::~QZCCodecRegistry() { RemoveAll(); }

QZCCodecList* QZCCodecRegistry::ListOf(const QZCodecType& type) {
  switch (type) {
    case QZCT_DECODER: return &m_decoders;
    case QZCT_ENCODER: return &m_encoders;
    default: return nullptr;
  }
}

bool QZCCodecRegistry::AddCodec(LONG id, QZICodec* codec) {
  if (codec == nullptr) return false;
  const QZCodecType type = codec->GetType();
  QZCCodecList* list = ListOf(type);
  if (list == nullptr) return false;
  // The lists call decoders and encoders through their own interfaces, so a
  // codec whose type does not match its interface is refused.
  if (type == QZCT_DECODER && dynamic_cast<QZIDecoder*>(codec) == nullptr) return false;
  if (type == QZCT_ENCODER && dynamic_cast<QZIEncoder*>(codec) == nullptr) return false;
  // The very codec already under this id: nothing to do (deleting it first
  // would leave the list holding a freed object).
  if (list->Find(id) == codec) return true;
  // A codec held anywhere else in the registry would be deleted twice.
  if (m_decoders.Contains(codec) || m_encoders.Contains(codec)) return false;
  return list->Put(id, codec);
}

void QZCCodecRegistry::RemoveCodec(LONG id, const QZCodecType& type) {
  QZCCodecList* list = ListOf(type);
  if (list != nullptr) list->Remove(id);
}

QZICodec* QZCCodecRegistry::GetCodec(LONG id, const QZCodecType& type) {
  QZCCodecList* list = ListOf(type);
  return list == nullptr ? nullptr : list->Find(id);
}

QZIDecoder* QZCCodecRegistry::GetDecoder(LONG id) {
  return dynamic_cast<QZIDecoder*>(m_decoders.Find(id));
}

QZIEncoder* QZCCodecRegistry::GetEncoder(LONG id) {
  return dynamic_cast<QZIEncoder*>(m_encoders.Find(id));
}

QZICodecList* QZCCodecRegistry::GetCodecs(const QZCodecType& type) { return ListOf(type); }

void QZCCodecRegistry::RemoveAll() {
  m_decoders.RemoveAll();
  m_encoders.RemoveAll();
}

// ---------------------------------------------------------------------------
// Built-in codecs.

void QZAddBuiltinCodec(QZCCodecRegistry& registry, LONG id, QZICodec* codec) {
  if (codec == nullptr) return;
  if (!registry.AddCodec(id, codec)) delete codec;
}
