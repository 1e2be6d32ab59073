/*
 * Checks how a Diagnostic renders as text, how the OS error wording and Span's debug form read,
 * and how Result and PEL_ASSIGN carry a failure. A diagnostic prints as `file:line:col: error:
 * message`, followed by one indented "in expansion of" line for each note, in the order the notes
 * were pushed.
 */
#include "diag/diag.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

TEST(Diagnostic, TextFormWithNotes) {
    Diagnostic none("lib/a.pel", 3, 7, "unexpected `)`");
    EXPECT_EQ(none.text(), "lib/a.pel:3:7: error: unexpected `)`");

    Diagnostic one = none;
    one.notes.push_back({"macro twice", Span{10, 4}});
    EXPECT_EQ(one.text(), "lib/a.pel:3:7: error: unexpected `)`\n  in expansion of macro twice at 10:4");

    Diagnostic two = one;
    two.notes.push_back({"macro outer", Span{1, 1}});
    EXPECT_EQ(two.text(),
              "lib/a.pel:3:7: error: unexpected `)`\n"
              "  in expansion of macro twice at 10:4\n"
              "  in expansion of macro outer at 1:1");

    // A position in another file than the error's is shown with that file.
    Diagnostic elsewhere = none;
    // The note's third field, a file name, makes its position print as file:line:col; a note
    // without it prints only line:col.
    elsewhere.notes.push_back({"macro shout", Span{4, 3}, "lib/b.pel"});
    EXPECT_EQ(elsewhere.text(), "lib/a.pel:3:7: error: unexpected `)`\n  in expansion of macro shout at lib/b.pel:4:3");
}

TEST(Diagnostic, PositionlessAndMultiLineMessages) {
    // A zero line and column still print as 0:0, and newlines inside the message are kept as
    // written, so any notes follow the message's last line.
    EXPECT_EQ(Diagnostic("pel", 0, 0, "run requires a file\n\nUsage").text(),
              "pel:0:0: error: run requires a file\n\nUsage");
    Diagnostic wide("f.pel", 1, 70000, "two\nlines");
    wide.notes.push_back({"macro m", Span{2, 3}});
    EXPECT_EQ(wide.text(), "f.pel:1:70000: error: two\nlines\n  in expansion of macro m at 2:3");
}

TEST(Diagnostic, OsErrorText) { EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)"); }

TEST(Span, DebugText) {
    EXPECT_EQ(debug(Span{1, 2}), "Span { line: 1, col: 2 }");
    EXPECT_EQ(debug(Span{}), "Span { line: 0, col: 0 }");
}

Result<int> half(int n) {
    // Returning a Diagnostic makes a failed Result, while returning an int makes a successful one.
    if (n % 2 != 0) return Diagnostic("x", 1, 1, "odd");
    return n / 2;
}

Result<int> quarter(int n) {
    // PEL_ASSIGN returns the error from quarter as soon as a call fails. For 6, half(6) gives 3,
    // then half(3) fails with "odd". For 8, the results are 4 and then 2.
    PEL_ASSIGN(int h, half(n));
    PEL_ASSIGN(int q, half(h));
    return q;
}

TEST(Result, PropagatesTheFirstError) {
    EXPECT_EQ(*quarter(8), 2);
    Result<int> r = quarter(6);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "odd");
}

}  // namespace
}  // namespace pel
