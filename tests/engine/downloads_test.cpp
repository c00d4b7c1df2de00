// The downloads refused: the attachment test of a Content-Disposition value, and the
// name the user knows a file by.
#include <gtest/gtest.h>

#include <string>

#include "engine/downloads.h"

namespace vitrel::policy {
namespace {

// One header value and whether it asks for a save. The test prints the value on failure, because
// the cases themselves are only numbered.
struct DispositionCase {
  const char* value;
  bool attachment;
};

class Disposition : public ::testing::TestWithParam<DispositionCase> {};

TEST_P(Disposition, OnlyTheAttachmentTypeAsksForASave) {
  EXPECT_EQ(IsAttachmentDisposition(GetParam().value), GetParam().attachment) << GetParam().value;
}

// The type is what stands before the first semicolon, without blanks around it and in either case:
// "Attachment ; filename=a" counts. The word inside a parameter does not, nor does a longer word
// that begins with it, such as "attachments".
INSTANTIATE_TEST_SUITE_P(Values, Disposition,
                         ::testing::Values(DispositionCase{"attachment", true},
                                           DispositionCase{"attachment; filename=\"a.txt\"", true},
                                           DispositionCase{"  ATTACHMENT;filename=a", true},
                                           DispositionCase{"Attachment ; filename=a", true},
                                           DispositionCase{"inline", false},
                                           DispositionCase{"inline; filename=attachment", false},
                                           DispositionCase{"attachments", false},
                                           DispositionCase{"", false},
                                           DispositionCase{"form-data; name=x", false}));

// The name the page or engine suggests, the address of the download, and the name expected from
// the two.
struct FileNameCase {
  const char* suggested;
  const char* uri;
  const char* name;
};

class FileNames : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FileNames, TheNameTheUserKnowsTheDownloadBy) {
  EXPECT_EQ(DownloadFileName(GetParam().suggested, GetParam().uri), GetParam().name);
}

// A suggested name is cut to its last part, at slashes and backslashes alike. If it is empty or
// blank, the address gives the name, without query and fragment. Escapes are decoded before the
// cut: "a%20b%2Fc.zip" becomes "a b/c.zip", then "c.zip"; a broken escape such as "%zz" stays as
// it is. Control characters are dropped. For a data: address, "inside.exe" is refused because it
// equals the address's own end, while "given.txt" does not and is kept.
INSTANTIATE_TEST_SUITE_P(
    Values, FileNames,
    ::testing::Values(
        FileNameCase{"notes.txt", "http://h/attachment", "notes.txt"},
        FileNameCase{"../../etc/passwd", "http://h/x", "passwd"},
        FileNameCase{"C:\\dir\\report.pdf", "http://h/x", "report.pdf"},
        FileNameCase{"", "http://h/files/file.bin?x=1#top", "file.bin"},
        FileNameCase{"", "http://h/a%20b%2Fc.zip", "c.zip"},
        FileNameCase{"", "http://h/caf%C3%A9.txt", "caf\xC3\xA9.txt"},
        FileNameCase{"  ", "http://h/bad%zzname", "bad%zzname"},
        FileNameCase{"a\x01"
                     "b\nc",
                     "http://h/", "abc"},
        FileNameCase{"", "http://h/", "the file"}, FileNameCase{"", "http://h", "the file"},
        FileNameCase{"", "", "the file"},
        // The rest of a data: address is the page's own text, never a name.
        FileNameCase{"", "data:text/html,<h1>Your account/is locked</h1>", "the file"},
        FileNameCase{"", "DATA:,a/b/c.exe", "the file"},
        FileNameCase{"given.txt", "data:text/plain,secret/x", "given.txt"},
        // What the engine makes of the address's end when the page gave no name.
        FileNameCase{"inside.exe", "data:application/x,SECRET/inside.exe", "the file"},
        FileNameCase{"", "blob:http://h/0b7e-11", "the file"}));

}  // namespace
}  // namespace vitrel::policy
