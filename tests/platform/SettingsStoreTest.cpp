/*
 * Checks SettingsStore's static byte functions and one store on a real file. Find reads the bytes
 * of a registry-export style file and reports one value of one section as absent, text, number or
 * unreadable. Update rewrites the bytes for one name, where an empty line argument removes the
 * name. Every table case is labelled with its `what` text, and each Update result is read back
 * through Find, so writer and reader must agree on what was written. The last test drives Remove,
 * WriteText and Read on a file that starts out missing.
 */
#include "platform/files/SettingsStore.h"

#include "support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The section is passed to the store without brackets, while kHeader is the bracketed line as it
// stands in a file; the cases build file contents by joining kHeader with value lines.
const QString kSection = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvix Networks\\quorvane\\Settings");
const QByteArray kHeader = "[HKEY_CURRENT_USER\\Software\\Orvix Networks\\quorvane\\Settings]";

// Flattens a StoredValue into one string, so each case's whole expectation fits in one comparison,
// e.g. a dword of 0000002a gives "number:42".
QString Describe(const StoredValue& v) {
    switch (v.type) {
    case StoredValue::Type::Absent:
        return "absent";
    case StoredValue::Type::Text:
        return "text:" + v.text;
    case StoredValue::Type::Number:
        return "number:" + QString::number(v.number);
    case StoredValue::Type::Unreadable:
        return "unreadable";
    }
    return QString();
}

// The expected results show that the reader goes on past lines it cannot parse, and that a dword
// of FFFFFFFF reads back as -1, so the number is signed 32-bit.
TEST(SettingsStore, ReadsWhatItCanOfHandWrittenAndBrokenFiles) {
    const struct {
        const char* what;
        QByteArray content;
        const char* name;
        QString expected;
    } cases[] = {
        {"plain", "REGEDIT4\n\n" + kHeader + "\n\"A\"=\"x\"\n", "A", "text:x"},
        {"no header line, CR LF, blanks around", " " + kHeader + " \r\n  \"A\" = \"x y\"  \r\n", "A",
         "text:x y"},
        {"byte order mark", "\xEF\xBB\xBFREGEDIT4\n" + kHeader + "\n\"A\"=dword:0000002a", "A", "number:42"},
        {"upper-case dword, short", kHeader + "\n\"A\"=DWORD:FFFFFFFF\n", "A", "number:-1"},
        {"dword too long", kHeader + "\n\"A\"=dword:123456789\n", "A", "unreadable"},
        {"dword not hex", kHeader + "\n\"A\"=dword:12g4\n", "A", "unreadable"},
        {"other type", kHeader + "\n\"A\"=hex:01,02\n", "A", "unreadable"},
        {"truncated text", kHeader + "\n\"A\"=\"abc", "A", "unreadable"},
        {"text with garbage after it", kHeader + "\n\"A\"=\"abc\" x\n", "A", "unreadable"},
        {"value not UTF-8", kHeader + "\n\"A\"=\"\xC3\x28\"\n", "A", "unreadable"},
        {"escapes", kHeader + "\n\"A\"=\"c:\\\\x \\\"q\\\" \\n \\t\"\n", "A", "text:c:\\x \"q\" \n \\t"},
        {"cut at a null character", kHeader + "\n\"A\"=\"ab" + QByteArray(1, '\0') + "cd\"\n", "A",
         "text:ab"},
        {"last line wins", kHeader + "\n\"A\"=\"1\"\n\"A\"=\"2\"\n", "A", "text:2"},
        {"name ignores case", kHeader + "\n\"a\"=\"1\"\n", "A", "text:1"},
        {"section ignores case", kHeader.toLower() + "\n\"A\"=\"1\"\n", "A", "text:1"},
        {"other section", "[HKEY_CURRENT_USER\\Software\\Other]\n\"A\"=\"1\"\n", "A", "absent"},
        {"section ends at the next header", kHeader + "\n[Other]\n\"A\"=\"1\"\n", "A", "absent"},
        {"broken header ends the section", kHeader + "\n[Oth\xFF]\n\"A\"=\"1\"\n", "A", "absent"},
        {"value before any section", "\"A\"=\"1\"\n" + kHeader + "\n", "A", "absent"},
        {"garbage lines around", "\x01\x02garbage\n" + kHeader + "\n;comment\n\xFF\xFE\n\"A\"=\"ok\"\n", "A",
         "text:ok"},
        {"empty file", "", "A", "absent"},
        {"binary garbage", QByteArray("\0\xFF\n\"\"=\n[\n]\n\"", 12), "A", "absent"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(SettingsStore::Find(c.content, kSection, c.name)), c.expected) << c.what;
}

// The expected bytes show the rules: a value line that is rewritten always ends in a bare LF even
// where the file used CR LF, "REGEDIT4" and a blank line are put in front when the file lacks that
// first line, and a missing section is appended after the existing bytes, which are left
// unchanged.
TEST(SettingsStore, UpdateKeepsEveryLineItDoesNotOwn) {
    const struct {
        const char* what;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"empty file", "", "REGEDIT4\n\n" + kHeader + "\n\"A\"=\"new\"\n"},
        {"replaced in place, duplicates dropped",
         "REGEDIT4\n\n" + kHeader + "\n\"A\"=\"1\"\n;keep\n\"A\"=dword:00000001\n\"B\"=\"b\"\n",
         "REGEDIT4\n\n" + kHeader + "\n\"A\"=\"new\"\n;keep\n\"B\"=\"b\"\n"},
        {"unreadable value of the name is replaced", kHeader + "\r\n\"A\"=hex:00\r\n",
         "REGEDIT4\n\n" + kHeader + "\r\n\"A\"=\"new\"\n"},
        {"added at the end of the section's first block",
         "REGEDIT4\n\n" + kHeader + "\n\"B\"=\"b\"\n\n[Other]\n\"C\"=\"c\"\n",
         "REGEDIT4\n\n" + kHeader + "\n\"B\"=\"b\"\n\"A\"=\"new\"\n\n[Other]\n\"C\"=\"c\"\n"},
        {"new section after garbage, bytes kept", "REGEDIT4\n\xFF\xFE garbage\r\n\"A\"=\"stray\"",
         "REGEDIT4\n\xFF\xFE garbage\r\n\"A\"=\"stray\"\n\n" + kHeader + "\n\"A\"=\"new\"\n"},
    };
    for (const auto& c : cases) {
        // TextLine builds the complete value line, and Update places that line wherever the name's
        // first readable or unreadable line stood.
        const QByteArray after =
            SettingsStore::Update(c.before, kSection, "A", SettingsStore::TextLine("A", "new"));
        EXPECT_EQ(after, c.after) << c.what;
        EXPECT_EQ(Describe(SettingsStore::Find(after, kSection, "A")), "text:new") << c.what;
    }
}

// Removal goes only through the named section; the same name in another section and every comment
// line are kept.
TEST(SettingsStore, RemovingAValueTakesEveryLineOfItAndNothingElse) {
    const struct {
        const char* what;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"every line of the name, whatever its type; comments and other sections kept",
         "REGEDIT4\n\n" + kHeader +
             "\n\"a\"=\"1\"\n;keep\n\"A\"=dword:00000001\n\"B\"=\"b\"\n\"A\"=hex:00\n\n[Other]\n\"A\"="
             "\"o\"\n",
         "REGEDIT4\n\n" + kHeader + "\n;keep\n\"B\"=\"b\"\n\n[Other]\n\"A\"=\"o\"\n"},
        {"absent: the bytes stay as they are, no header added", "\"B\"=\"b\"", "\"B\"=\"b\""},
        {"empty file stays empty", "", ""},
    };
    for (const auto& c : cases) {
        // An empty QByteArray as the new line means removal, not an empty value.
        const QByteArray after = SettingsStore::Update(c.before, kSection, "A", QByteArray());
        EXPECT_EQ(after, c.after) << c.what;
        EXPECT_EQ(Describe(SettingsStore::Find(after, kSection, "A")), "absent") << c.what;
    }

    // The file itself: a removal that finds nothing writes nothing, not even a new file.
    const QString path = testenv::MakeDir("remove") + "/s.reg";
    // Remove on a file that does not exist reports success and does not create the file.
    SettingsStore store(path);
    EXPECT_TRUE(store.Remove(kSection, "A"));
    EXPECT_FALSE(QFile::exists(path));
    // WriteText creates the file, so the later Remove works on real content.
    ASSERT_TRUE(store.WriteText(kSection, "A", "x"));
    ASSERT_TRUE(store.WriteText(kSection, "B", "y"));
    EXPECT_TRUE(store.Remove(kSection, "A"));
    EXPECT_EQ(Describe(store.Read(kSection, "A")), "absent");
    EXPECT_EQ(Describe(store.Read(kSection, "B")), "text:y");
}

} // namespace
