/*
 * Checks the comment viewer's text helpers: how text is judged to be HTML, how plain text is
 * turned into HTML in its own buffer, and what the text area shows without a browser. Fallback
 * runs the same steps as the viewer: copy into a buffer sized for growth, wrap plain text as HTML,
 * then reduce the HTML to readable plain text.
 */
#include "ui/comment_viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

// What the text area shows without a browser: the viewer's own steps.
std::string Fallback(const std::string& text) {
  // The conversion works in place and lengthens the text, so the buffer is sized by HtmlBufferSize
  // rather than by the text.
  std::vector<char> buffer(HtmlBufferSize(text.size()));
  // The +1 copies the terminator, which the in-place helpers need.
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  if (!LooksLikeHtml(buffer.data())) PlainTextToHtml(buffer.data());
  char* plain = HtmlToPlainText(buffer.data());
  std::string s = plain;
  // The caller owns the string HtmlToPlainText returns and releases it with MemFree.
  MemFree(plain);
  return s;
}

TEST(CommentText, LooksLikeHtml) {
  EXPECT_TRUE(LooksLikeHtml("a <b>x</b>"));
  // A closing tag counts only when its '>' is at most the twentieth character after "</"; one more
  // letter pushes it past and the text is judged plain.
  EXPECT_TRUE(LooksLikeHtml("</abcdefghijklmnopq>"));   // ">" at the twentieth position
  EXPECT_FALSE(LooksLikeHtml("</abcdefghijklmnopqr>"));
  EXPECT_FALSE(LooksLikeHtml("line<br>line"));
  EXPECT_FALSE(LooksLikeHtml("ends with </"));
  EXPECT_FALSE(LooksLikeHtml(""));
}

TEST(CommentText, PlainTextToHtml) {
  std::string text = "a\r\nb\r\n\r\nc  d\r\n\r\n\r\ne";
  std::vector<char> buffer(HtmlBufferSize(text.size()));
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  PlainTextToHtml(buffer.data());
  EXPECT_STREQ(buffer.data(),
               "<style>body{font-family:\"Arial\";font-size:12;}</style>a\r\nb<br>c &nbsp;d<br><br>e");
  // The worst case fills the buffer without passing its end.
  std::string blanks(1000, ' ');
  std::vector<char> worst(HtmlBufferSize(blanks.size()));
  memcpy(worst.data(), blanks.c_str(), blanks.size() + 1);
  PlainTextToHtml(worst.data());
  // The style prefix is 54 characters. The first blank stays a space and each of the other 999
  // becomes "&nbsp;" (6 characters), so 54 + 1 + 5994 characters must fit.
  EXPECT_EQ(strlen(worst.data()), 54 + 1 + 999 * 6u);
}

TEST(CommentText, FallbackReadsWell) {
  // One line break reads as a space and a blank line as one break, tags and unknown entities
  // vanish, and trailing spaces and unclosed tags are dropped.
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"a\r\nb", "a b"},
      {"a\r\n\r\nb", "a\r\nb"},
      {"two  blanks", "two  blanks"},
      {"<b>Bold</b> &amp; <i>it</i>&copy;!", "Bold & it!"},
      {"<style>p{x:1}</style><p>One\r\nline</p><p>Two</p>", "One line\r\n\r\nTwo\r\n\r\n"},
      {"<ul><li>First</li><br><br> <li>Second</li></ul>", "- First\r\n\r\n- Second\r\n"},
      {"<h1>Title</h1>Body&nbsp;&nbsp;text &lt;x&gt; &#65;&#x42;", "Title\r\nBody  text <x> AB"},
      {"<b>unterminated", "unterminated"},
      {"x</b> <a", "x"},
      {"Tom & Jerry; </b>", "Tom & Jerry;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fallback(c.text), c.shown) << c.text;
}

TEST(CommentText, DefaultPage) {
  std::string page =
      " <ul><li>Press <b>Install</b> button to start extraction.</li><br><br> <li>Use <b>Browse</b> button to "
      "select the destination folder from the folders tree. It can be also entered manually.</lI><br><br> <lI>If "
      "the destination folder does not exist, it will be created automatically before extraction.</lI></ul>";
  std::string shown = Fallback(page);
  // Tags in mixed case such as "</lI>" must still be removed.
  EXPECT_EQ(shown.find('<'), std::string::npos) << shown;
  // An rfind at position 0 only matches a prefix, so this checks how the shown text begins.
  EXPECT_EQ(shown.rfind("- Press Install button to start extraction.\r\n\r\n- Use Browse", 0), 0u) << shown;
}

}  // namespace
