#pragma once
// The texts of the comment viewer: whether a script text is HTML, plain
// text turned into simple HTML for the browser control, and HTML turned
// into readable plain text where no browser can be hosted.
#include "platform/types.h"

// True when the text holds "</" with a ">" at one of the next 18 positions.
bool LooksLikeHtml(const char* text);
// The room PlainTextToHtml needs for a text of this length.
inline size_t HtmlBufferSize(size_t length) { return length * 6 + 256; }
// In place, in a buffer of HtmlBufferSize(strlen(text)) bytes: a style
// prefix, "<br>" for blank lines and "&nbsp;" for the blanks of a run.
void PlainTextToHtml(char* text);
// A new text (MemAlloc; null without memory): tags removed, "</p>" and
// "<br>" as line breaks, list items on lines of their own, the common
// entities decoded and other entities dropped, blanks collapsed.
char* HtmlToPlainText(const char* text);
