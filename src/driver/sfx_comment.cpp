#include <cstring>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "report/errors.h"
#include "driver/sfx_state.h"
#include "platform/text.h"

void LoadSfxComment(SfxState* state) {
  state->commentText = nullptr;
  state->commentLength = 0;
  // A reader of its own, with an empty password: an encrypted comment in an
  // archive with plain headers stays unread.
  ArchiveReader reader;
  if (!reader.OpenArchive(state->moduleFileName, nullptr)) return;
  GrowArray<uint8_t> text;
  if (!LoadArchiveComment(reader, text)) return;
  char* copy = static_cast<char*>(MemAlloc(size_t(text.count) + 1));
  if (copy == nullptr) ReportOutOfMemory();
  if (text.count > 0) memcpy(copy, text.items, size_t(text.count));
  copy[text.count] = 0;
  state->commentText = copy;
  state->commentLength = text.count;
}
