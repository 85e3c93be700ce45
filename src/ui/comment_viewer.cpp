/*
 * Converts comment text between plain text and a small HTML form. PlainTextToHtml rewrites the
 * caller's buffer in place: it adds a style prefix, turns runs of blank lines into <br> and
 * repeated spaces into &nbsp;. HtmlToPlainText returns a new heap buffer, or null if allocation
 * fails. It turns closing tags into line breaks and list items into "- " lines, drops style,
 * script and title contents, and decodes entities only when the text looks like HTML. PlainWriter
 * bounds every write and collapses blanks.
 */
#include "ui/comment_viewer.h"

#include <cstring>

#include "platform/paths.h"
#include "platform/text.h"

namespace {

constexpr char kStylePrefix[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

bool StartsNoCase(const char* text, const char* word) {
  size_t n = strlen(word);
  // strnlen makes the test fail when text is shorter than word.
  return strnlen(text, n) == n && CompareNoCaseN(text, word, int(n)) == 0;
}

// Finds word (ignoring case) from text on; null when absent.
const char* FindNoCase(const char* text, const char* word) {
  for (const char* p = text; *p != 0; p++) {
    if (StartsNoCase(p, word)) return p;
  }
  return nullptr;
}

struct Entity {
  const char* name;
  char c;
};
// nbsp becomes a plain space, since the output is ASCII.
const Entity kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};

// The character an entity stands for (name without "&" and ";"), 0 when it
// has none in plain ASCII.
char DecodeEntity(const char* name, size_t length) {
  // For example, "#65" and "#x41" give 'A', and "#160" gives ' '. A bare "#x" gives 0.
  if (length >= 2 && name[0] == '#') {
    uint32_t value = 0;
    bool hex = name[1] == 'x' || name[1] == 'X';
    for (size_t i = hex ? 2 : 1; i < length; i++) {
      char c = name[i];
      uint32_t digit;
      if (IsDigit(c)) digit = uint32_t(c - '0');
      else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = uint32_t((c | 0x20) - 'a' + 10);
      else return 0;
      value = value * (hex ? 16 : 10) + digit;
      // Stops before the value can overflow.
      if (value > 0x10FFFF) return 0;
    }
    return (value >= 32 && value < 127) ? char(value) : (value == 160 ? ' ' : 0);
  }
  for (const Entity& e : kEntities) {
    if (strlen(e.name) == length && memcmp(e.name, name, length) == 0) return e.c;
  }
  return 0;
}

// Never writes more than size - 1 characters, which leaves room for Finish's NUL.
class PlainWriter {
 public:
  PlainWriter(char* out, size_t size) : out_(out), size_(size) {}
  void Put(char c) {
    if (n_ + 1 < size_) out_[n_++] = c;
  }
  // Blanks collapse, and none starts a line.
  void Blank() {
    if (n_ > 0 && out_[n_ - 1] != ' ' && out_[n_ - 1] != '\n') Put(' ');
  }
  void LineBreak() {
    TrimBlank();
    Put('\r');
    Put('\n');
  }
  // A line break unless the output is empty or already at a line start.
  void EndLine() {
    TrimBlank();
    if (n_ > 0 && out_[n_ - 1] != '\n') LineBreak();
  }
  void Finish() {
    TrimBlank();
    out_[n_] = 0;
  }

 private:
  void TrimBlank() {
    while (n_ > 0 && out_[n_ - 1] == ' ') n_--;
  }
  char* out_;
  size_t size_;
  size_t n_ = 0;
};

}  // namespace

// True when some "</" has a '>' within its next 18 characters; for example, "</b>" qualifies.
bool LooksLikeHtml(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int i = 2; i < 20 && p[i] != 0; i++) {
      if (p[i] == '>') return true;
    }
  }
  return false;
}

// text must hold HtmlBufferSize(strlen(text)) bytes. Pieces that would not fit are dropped, and
// one byte is always left for the NUL.
void PlainTextToHtml(char* text) {
  size_t length = strlen(text);
  // Work from a copy at the end of the buffer, write from its start.
  size_t size = HtmlBufferSize(length);
  char* input = static_cast<char*>(MemAlloc(length + 1));
  if (input == nullptr) return;
  memcpy(input, text, length + 1);
  size_t n = 0;
  auto put = [&](const char* s, size_t k) {
    if (n + k < size) {
      memcpy(text + n, s, k);
      n += k;
    }
  };
  put(kStylePrefix, sizeof(kStylePrefix) - 1);
  for (size_t i = 0; i < length;) {
    size_t pairs = 0;
    while (input[i + 2 * pairs] == '\r' && input[i + 2 * pairs + 1] == '\n') pairs++;
    if (pairs >= 2) {
      // n CRLF pairs give n - 1 <br>: three pairs give two. A single CRLF is copied as is.
      for (size_t k = 1; k < pairs; k++) put("<br>", 4);
      i += 2 * pairs;
      continue;
    }
    // The second and later spaces of a run become &nbsp;, so "a   b" gives "a &nbsp;&nbsp;b".
    if (input[i] == ' ' && i > 0 && input[i - 1] == ' ') {
      put("&nbsp;", 6);
    } else {
      put(input + i, 1);
    }
    i++;
  }
  text[n] = 0;
  MemFree(input);
}

char* HtmlToPlainText(const char* text) {
  size_t length = strlen(text);
  char* out = static_cast<char*>(MemAlloc(length + 1));
  if (out == nullptr) return nullptr;
  bool html = LooksLikeHtml(text);
  PlainWriter w(out, length + 1);
  for (const char* p = text; *p != 0;) {
    if (*p == '<') {
      // Two breaks leave an empty line between paragraphs.
      if (StartsNoCase(p, "</p>")) {
        w.LineBreak();
        w.LineBreak();
      } else if (StartsNoCase(p, "<br>") || StartsNoCase(p, "<br/>") || StartsNoCase(p, "<br />")) {
        w.LineBreak();
      } else if (StartsNoCase(p, "<li>") || StartsNoCase(p, "<li ")) {
        // Readable lists without a browser.
        w.EndLine();
        w.Put('-');
        w.Put(' ');
      } else if (StartsNoCase(p, "</ul>") || StartsNoCase(p, "</ol>") ||
                 StartsNoCase(p, "</div>") || StartsNoCase(p, "</tr>") ||
                 (StartsNoCase(p, "</h") && IsDigit(p[3]))) {
        w.EndLine();
      }
      const char* skipTo = nullptr;
      // Without the closing tag, skipTo stays null and only the opening tag is skipped.
      if (StartsNoCase(p, "<style")) skipTo = FindNoCase(p, "</style>");
      else if (StartsNoCase(p, "<script")) skipTo = FindNoCase(p, "</script>");
      else if (StartsNoCase(p, "<title")) skipTo = FindNoCase(p, "</title>");
      if (skipTo != nullptr) p = skipTo;
      const char* close = strchr(p, '>');
      // An unclosed '<' consumes the rest of the text.
      p = close != nullptr ? close + 1 : p + strlen(p);
      continue;
    }
    // Only HTML folds line ends and tabs into blanks; plain text keeps them.
    if (html && (*p == '\r' || *p == '\n' || *p == '\t')) {
      w.Blank();
      p++;
      continue;
    }
    if (html && *p == '&') {
      const char* semicolon = nullptr;
      // The entity name may be at most 18 characters between '&' and ';'.
      for (int i = 1; i <= 19 && p[i] != 0; i++) {
        if (p[i] == ';') {
          semicolon = p + i;
          break;
        }
        // "Tom & Jerry; ..." holds no entity.
        bool nameChar = IsDigit(p[i]) || ((p[i] | 0x20) >= 'a' && (p[i] | 0x20) <= 'z') || p[i] == '#';
        if (!nameChar) break;
      }
      if (semicolon != nullptr) {
        char c = DecodeEntity(p + 1, size_t(semicolon - p - 1));
        // A decoded blank keeps its width; other entities without a plain
        // character are dropped.
        if (c != 0) w.Put(c);
        p = semicolon + 1;
        continue;
      }
    }
    // Spaces collapse in both modes.
    if (*p == ' ') {
      w.Blank();
    } else {
      w.Put(*p);
    }
    p++;
  }
  w.Finish();
  return out;
}
