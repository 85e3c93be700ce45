// The texts of the comment viewer from an archive comment: the HTML test,
// plain text turned into HTML in a buffer of exactly the promised room, and
// HTML turned into plain text. Aborts when a result is longer than its
// buffer allows.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "platform/memory.h"
#include "ui/comment_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at its first NUL, as a comment read from an archive does.
  size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  size_t room = HtmlBufferSize(length);
  char* text = static_cast<char*>(MemAlloc(room));
  memcpy(text, data, length);
  text[length] = 0;

  LooksLikeHtml(text);
  char* plain = HtmlToPlainText(text);
  if (plain == nullptr) fuzz::Fail("comment_text_fuzz", "no plain text");
  if (strlen(plain) > length) fuzz::Fail("comment_text_fuzz", "plain text longer than the HTML");
  MemFree(plain);

  PlainTextToHtml(text);
  if (strlen(text) >= room) fuzz::Fail("comment_text_fuzz", "HTML beyond its room");
  MemFree(text);
  return 0;
}
