// The field store as hosts reach it: pages in, fields, tags, post bodies out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "webpost/net_dialog.h"
#include "webpost/page_charset.h"

namespace qor::webpost {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// These convert between UTF-8 and UTF-16, so cases can be written as narrow literals while
// NetDialog takes and gives u16 text.
std::u16string w(const std::string& text) { return utf8_to_wide(text); }
std::string n(const std::u16string& text) { return wide_to_utf8(text); }

// "names" lists what get_field_name gives for 1 to nbr_field, in page order. "values" are looked
// up one by one with get_value, so a name can be written in another case than on the page.
struct PageCase {
  const char* what;
  const char* page;
  std::vector<std::string> names;
  // name -> value as GetValue gives it
  Fields values;
};

// The cases pin down several rules. Lookup ignores case. An unquoted NAME reads as an empty name,
// yet its value is still stored. A named form adds a FORM field holding its action. An unnamed
// form adds no field, and FORM then looks up as empty. Duplicate names are both listed, and lookup
// gives the later value.
TEST(FormScanner, ReadsTheFieldsOfPages) {
  const PageCase cases[] = {
      {"an input", "<p><input type=\"text\" name=\"qty\" value=\"3\"></p>", {"qty"}, {{"qty", "3"}}},
      {"upper case", "<INPUT TYPE=\"TEXT\" NAME=\"Qty\" VALUE=\"3\">", {"Qty"}, {{"qty", "3"}}},
      {"mixed case attributes", "<Input Name=\"a\" vAlUe=\"x y\">", {"a"}, {{"a", "x y"}}},
      {"no NAME= in the tag", "<input type=\"submit\" value=\"Go\"><input name=\"b\" value=\"2\">", {"b"}, {{"b", "2"}}},
      {"an unquoted name", "<input name=qty value=\"3\">", {""}, {{"", "3"}}},
      {"a value that is missing", "<input name=\"c\">", {"c"}, {{"c", ""}}},
      {"a text area over two lines", "<textarea name=\"note\" rows=\"2\">line one\r\nline two</textarea>", {"note"},
       {{"note", "line one\r\nline two"}}},
      {"a named form with a quoted action", "<form name=\"f\" action=\"post.asp\" method=\"post\"><input name=\"a\" value=\"1\">",
       {"FORM", "a"}, {{"FORM", "post.asp"}, {"a", "1"}}},
      {"a form without a name is not a field", "<form action=\"post.asp\" method=\"post\"><input name=\"a\" value=\"1\">",
       {"a"}, {{"FORM", ""}, {"a", "1"}}},
      {"an input inside a text area's content is still read",
       "<textarea name=\"t\">x</textarea><input name=\"i\" value=\"1\">", {"t", "i"}, {{"t", "x"}, {"i", "1"}}},
      {"duplicate names", "<input name=\"qty\" value=\"1\"><input name=\"QTY\" value=\"2\">", {"qty", "QTY"},
       {{"qty", "2"}}},
      {"a page without forms", "<html><body>Hello</body></html>", {}, {}},
      {"an empty page", "", {}, {}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    NetDialog dialog;
    // Setting the page only stores it; the scan happens in get_data_line, which gives an empty
    // optional when the page scanned without error.
    dialog.set_html_page(w(c.page));
    EXPECT_FALSE(dialog.get_data_line());
    std::vector<std::string> names;
    // Fields are numbered from 1 up to nbr_field inclusive.
    for (std::int32_t i = 1; i <= dialog.nbr_field(); ++i) names.push_back(n(dialog.get_field_name(i)));
    EXPECT_EQ(names, c.names);
    for (const auto& [name, value] : c.values) EXPECT_EQ(n(dialog.get_value(w(name))), value) << name;
  }
}

// For an input, the tag runs from its "<" to its ">". For a text area, the tag runs through the
// closing "</textarea>". The CR LF around them is not part of either tag.
TEST(FormScanner, TagsRunFromTheirStartToTheirEnd) {
  NetDialog dialog;
  dialog.set_html_page(
      w("<p>\r\n<input type=\"text\" name=\"qty\" value=\"3\">\r\n<textarea name=\"note\">a\r\nb</textarea><hr>"));
  ASSERT_FALSE(dialog.get_data_line());
  EXPECT_EQ(n(dialog.get_tag(u"qty")), "<input type=\"text\" name=\"qty\" value=\"3\">");
  EXPECT_EQ(n(dialog.get_tag(u"note")), "<textarea name=\"note\">a\r\nb</textarea>");
  // A name with no field gives empty text rather than an error.
  EXPECT_EQ(n(dialog.get_tag(u"missing")), "");
}

TEST(FormScanner, QuotedFormActionsAreWrittenWithoutQuotesInThePage) {
  NetDialog dialog;
  dialog.set_html_page(w("<form name=\"f\" action=\"post.asp\" method=\"post\">\r\n<input name=\"a\" value=\"1\"></form>"));
  ASSERT_FALSE(dialog.get_data_line());
  EXPECT_EQ(n(dialog.get_value(u"FORM")), "post.asp");
  // Only the quoted action is rewritten: it becomes ACTION=post.asp, with an upper-case name and
  // no quotes, while every other attribute keeps its own spelling.
  EXPECT_EQ(n(dialog.html_page()), "<form name=\"f\" ACTION=post.asp method=\"post\">\r\n<input name=\"a\" value=\"1\"></form>");

  // The action as the tag's last attribute (the commonest form tag): the
  // value ends with the tag, the page is rewritten the same way, and the
  // fields after the form are all read.
  dialog.set_html_page(w("<form name=\"f\" action=\"post.asp\">\r\n<input name=\"a\" value=\"1\">"
                         "<form name=\"g\" method=\"post\" action=last.asp><input name=\"b\" value=\"2\">"));
  ASSERT_FALSE(dialog.get_data_line());
  // The four fields are FORM, a, FORM and b. Each named form adds its own FORM field.
  EXPECT_EQ(dialog.nbr_field(), 4);
  EXPECT_EQ(n(dialog.get_field_name(1)), "FORM");
  EXPECT_EQ(n(dialog.get_value(u"a")), "1");
  // Both forms add a FORM field, and lookup gives the later one, so the second form's action wins.
  EXPECT_EQ(n(dialog.get_value(u"FORM")), "last.asp");
  EXPECT_EQ(n(dialog.get_value(u"b")), "2");
  // The second form's action was already unquoted and stays as written; only the first form's tag
  // changes.
  EXPECT_EQ(n(dialog.html_page()), "<form name=\"f\" ACTION=post.asp>\r\n<input name=\"a\" value=\"1\">"
                                   "<form name=\"g\" method=\"post\" action=last.asp><input name=\"b\" value=\"2\">");

  // An action written without quotes leaves the page as it was.
  const std::string unquoted = "<form name=f action=post.asp method=post>";
  dialog.set_html_page(w(unquoted));
  ASSERT_FALSE(dialog.get_data_line());
  // The lowercase "form" still finds the FORM field, since lookup ignores case.
  EXPECT_EQ(n(dialog.get_value(u"form")), "post.asp");
  EXPECT_EQ(n(dialog.html_page()), unquoted);
}

// In each case, the field whose tag is malformed ("b", "FORM" or "t") is already listed when the
// scan stops. Nothing after it is read.
TEST(FormScanner, AMalformedTagStopsTheScanKeepingTheFieldsBefore) {
  struct ErrorCase {
    const char* what;
    const char* page;
    std::vector<std::string> names;
    const char* error;
  };
  const ErrorCase cases[] = {
      {"a value with no closing quote inside its tag",
       "<input name=\"a\" value=\"1\"><input name=\"b\" value=\"2><input name=\"c\" value=\"3\">", {"a", "b"},
       "(5) Malformed page: a quoted attribute value has no closing quote"},
      {"a form action that opens a quote and ends the tag", "<input name=\"a\" value=\"1\"><form name=\"f\" action=\"x.asp><input name=\"c\">",
       {"a", "FORM"}, "(5) Malformed page: a form action's quoted value has no closing quote"},
      {"a text area that never meets a <", "<input name=\"a\" value=\"1\"><textarea name=\"t\">never closed", {"a", "t"},
       "(5) Malformed page: a text area's content has no end"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    NetDialog dialog;
    dialog.set_html_page(w(c.page));
    std::optional<RunTimeError> error = dialog.get_data_line();
    ASSERT_TRUE(error);
    // error_text puts the number in brackets before the description, giving "(5) ..." for all
    // three cases.
    EXPECT_EQ(n(error_text(error->number, error->description)), c.error);
    std::vector<std::string> names;
    for (std::int32_t i = 1; i <= dialog.nbr_field(); ++i) names.push_back(n(dialog.get_field_name(i)));
    EXPECT_EQ(names, c.names);
    // The field before the malformed tag keeps the value it was read with.
    EXPECT_EQ(n(dialog.get_value(u"a")), "1");
  }
}

TEST(FormScanner, NamesMatchExactlyApartFromCaseAndTheLastOneWins) {
  NetDialog dialog;
  dialog.set_html_page(w("<input name=\"qty\" value=\"1\"><input name=\"other\" value=\"x\"><input name=\"Qty\" value=\"2\">"));
  ASSERT_FALSE(dialog.get_data_line());
  EXPECT_EQ(n(dialog.get_value(u"QTY")), "2");
  // The trailing blank makes "qty " a different name; names are not trimmed before matching.
  EXPECT_EQ(n(dialog.get_value(u"qty ")), "");
  // Only the last matching field, "Qty", takes the new value, so the post body still carries qty=1
  // for the first field. An update for a name with no field adds nothing.
  dialog.update_value(u"qty", u"5");
  dialog.update_value(u"missing", u"9");
  EXPECT_EQ(n(dialog.get_value(u"qty")), "5");
  EXPECT_EQ(dialog.create_post_values(), "qty=1&other=x&Qty=5");
}

TEST(FormScanner, FieldNumbersOutsideTheStoreGiveEmptyText) {
  NetDialog dialog;
  // Before any page there is no store at all.
  EXPECT_EQ(dialog.nbr_field(), 0);
  // Without a page, field numbers, lookups and the post body all give empty text.
  EXPECT_EQ(n(dialog.get_field_name(1)), "");
  EXPECT_EQ(n(dialog.get_value(u"")), "");
  EXPECT_EQ(dialog.create_post_values(), "");
  dialog.set_html_page(w("<input name=\"a\" value=\"1\">"));
  ASSERT_FALSE(dialog.get_data_line());
  // Negative, zero and past-the-end numbers all give empty text, the same as before any page.
  for (std::int32_t index : {-1, 0, 2, 1000}) EXPECT_EQ(n(dialog.get_field_name(index)), "") << index;
  EXPECT_EQ(n(dialog.get_field_name(1)), "a");
}

// The post body leaves out several fields: an empty value, a value of only blanks, an empty name
// and a name of only blanks. The FORM field is never posted either.
TEST(FormScanner, ThePostBodyLeavesOutEmptyFieldsAndEncodesTheRest) {
  NetDialog dialog;
  dialog.set_html_page(
      w("<form name=\"f\" action=\"p.asp\" method=\"post\">"
        "<input name=\"empty\" value=\"\"><input name=\"blanks\" value=\"   \"><input name=\"\" value=\"no name\">"
        "<input name=\"  \" value=\"blank name\"><input name=\"qty\" value=\"3\">"
        "<input name=\"text\" value=\"x\"><textarea name=\"note\">a\r\nb</textarea>"));
  ASSERT_FALSE(dialog.get_data_line());
  dialog.update_value(u"text", u"a&b=c d+%/\u00e9");
  // Names and values are form-encoded: what the user typed arrives as typed.
  // The page came without a character set: its answers go in the ANSI code page.
  EXPECT_EQ(dialog.create_post_values(), "qty=3&text=a%26b%3Dc+d%2B%25%2F%E9&note=a%0D%0Ab");
}

// The value stops at the first "<" after the start tag, but the tag runs to the end of the page.
// Unlike the error case, a later "<" exists here, so the scan succeeds.
TEST(FormScanner, TextAreasThatNeverCloseStillReadTheirNameFromTheirStartTag) {
  NetDialog dialog;
  dialog.set_html_page(w("<textarea name=\"t\">content <b>bold</b>"));
  ASSERT_FALSE(dialog.get_data_line());
  ASSERT_EQ(dialog.nbr_field(), 1);
  EXPECT_EQ(n(dialog.get_field_name(1)), "t");
  EXPECT_EQ(n(dialog.get_value(u"t")), "content ");
  EXPECT_EQ(n(dialog.get_tag(u"t")), "<textarea name=\"t\">content <b>bold</b>");
}

}  // namespace
}  // namespace qor::webpost
