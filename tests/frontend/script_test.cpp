// The script language: what each line becomes, and the message a bad line gets.
#include <gtest/gtest.h>

#include "platform/frontend/script.h"

namespace kmqt::frontend {
namespace {

using K = Command::Kind;

// Parses one line, with its line feed added, and returns the one command it gives. A count other
// than one is only recorded as a failure, since gtest's ASSERT macros cannot be used in a function
// that returns a value; the run goes on, so an empty list has to yield a default Command instead
// of being indexed.
Command only(const std::string& line) {
    Script s = parse_script(line + "\n", "t.script");
    EXPECT_EQ(s.commands.size(), 1u) << line;
    return s.commands.empty() ? Command{} : s.commands[0];
}

// Keeps the order of the keys but drops the `special` field, so a comparison of codes says nothing
// about chords; ChordsAreSpecialKeys looks at those.
std::vector<uint16_t> codes(const std::vector<Key>& keys) {
    std::vector<uint16_t> out;
    for (const Key& k : keys) out.push_back(k.code);
    return out;
}

// A code has the scan code in its high byte and the character in its low byte: 1 is 0x0231, scan
// code 0x02 and '1' (0x31). Shift changes only the low byte here, so a and A are 0x1E61 and
// 0x1E41. Keys with no character, such as F1 (0x3B00), have a low byte of 0.
TEST(Script, KeysBecomeBiosCodes) {
    struct Case {
        const char* line;
        std::vector<uint16_t> want;
    } cases[] = {
        {"keys 1<Enter>", {0x0231, 0x1C0D}},
        {"keys aA", {0x1E61, 0x1E41}},
        {"keys <Esc><Backspace><Tab>", {0x011B, 0x0E08, 0x0F09}},
        {"keys <Ctrl-C>", {0x2E03}},
        {"keys <F1><F10>", {0x3B00, 0x4400}},
        {"keys <Up><Down><Left><Right>", {0x4800, 0x5000, 0x4B00, 0x4D00}},
        {"keys <Home><End><PgUp><PgDn><Ins><Del>", {0x4700, 0x4F00, 0x4900, 0x5100, 0x5200, 0x5300}},
        {"keys <enter><ESC>", {0x1C0D, 0x011B}},  // names in any case
        {"keys <<", {0x333C}},                    // << is the key <
        {"keys a<<b", {0x1E61, 0x333C, 0x3062}},
        {"keys  1", {0x3920, 0x0231}},  // a second blank is typed
        {"keys <Space>", {0x3920}},
        {"keys 9>", {0x0A39, 0x343E}},
        {"typeahead y<Enter>", {0x1579, 0x1C0D}},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the script line
    // printed with a failure tells which row it was.
    for (const Case& c : cases) EXPECT_EQ(codes(only(c.line).keys), c.want) << c.line;
}

TEST(Script, ChordsAreSpecialKeys) {
    Command c = only("keys <Ctrl-Break><Alt><Ctrl-Alt-Del>");
    // Must end the test on a wrong count, because the lines below index all three keys.
    ASSERT_EQ(c.keys.size(), 3u);
    EXPECT_EQ(c.keys[0].special, pc::SpecialKey::CtrlBreak);
    EXPECT_EQ(c.keys[1].special, pc::SpecialKey::AltAlone);
    EXPECT_EQ(c.keys[2].special, pc::SpecialKey::CtrlAltDel);
}

TEST(Script, Commands) {
    Command w = only("wait SELECT THE ACTION DESIRED   ");
    EXPECT_EQ(w.kind, K::Wait);
    EXPECT_EQ(w.text, "SELECT THE ACTION DESIRED");  // trailing blanks dropped

    // Each of these four glyphs takes three bytes in the UTF-8 script but one in the command, so
    // the text is 4 bytes long, one per screen cell.
    Command frame = only("wait ╒═╕│");
    EXPECT_EQ(frame.text, "\xD5\xCD\xB8\xB3");  // matched as CP437 bytes

    Command at = only("wait-at 18 21 =>");
    EXPECT_EQ(at.kind, K::WaitAt);
    EXPECT_EQ(at.row, 18);
    EXPECT_EQ(at.col, 21);
    EXPECT_EQ(at.text, "=>");

    Command scr = only("screen out/menu.txt");
    EXPECT_EQ(scr.kind, K::Screen);
    EXPECT_EQ(scr.text, "out/menu.txt");
    Command pic = only("picture out/menu.png");
    EXPECT_EQ(pic.kind, K::Picture);
    EXPECT_EQ(pic.text, "out/menu.png");

    // Seconds become whole nanoseconds and are compared exactly: 0.5 gives 500,000,000, and 0.001
    // gives one millisecond.
    EXPECT_EQ(only("sleep 2").ns, 2'000'000'000ull);
    EXPECT_EQ(only("sleep 0.5").ns, 500'000'000ull);
    EXPECT_EQ(only("sleep 0.001").ns, 1'000'000ull);
    EXPECT_EQ(only("end").kind, K::End);
}

TEST(Script, CommentsBlankLinesAndLineNumbers) {
    Script s = parse_script("# start\n\n   # indented comment\nwait A\r\n  keys b\nwait #1 is literal\n", "t");
    ASSERT_EQ(s.commands.size(), 3u);
    EXPECT_EQ(s.commands[0].line, 4);
    EXPECT_EQ(s.commands[0].text, "A");  // CR of a CRLF file dropped
    EXPECT_EQ(s.commands[1].line, 5);
    EXPECT_EQ(s.commands[1].kind, K::Keys);
    EXPECT_EQ(s.commands[2].text, "#1 is literal");
    EXPECT_TRUE(parse_script("", "t").commands.empty());
    EXPECT_EQ(parse_script("end", "t").commands.size(), 1u);  // no final line feed
}

TEST(Script, BadLinesNameTheLine) {
    // `message` is the part of the error that must appear, script name and line number included.
    // The limits are tried just past the edge: row 25, column 80, 16 typeahead keys, and XYZ from
    // column 78, which would need columns 78 to 80 where 79 is the last.
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"press 1\n", "s:1: unknown command 'press'"},
        {"wait A\nkeys 1<Entr>\n", "s:2: unknown key <Entr>"},
        {"keys <Enter\n", "s:1: '<' without a closing '>'"},
        {"keys é\n", "s:1: 'é' is not a key of the keyboard"},
        {"keys\n", "s:1: keys needs the keys to type"},
        {"wait\n", "s:1: wait needs the text to wait for"},
        {"wait ★\n", "s:1: '★' is not a character of code page 437"},
        {"wait \xff\n", "s:1: the text is not valid UTF-8"},
        {"typeahead 1234567890123456\n", "s:1: typeahead of 16 keys; the keyboard buffer holds 15"},
        {"typeahead <Ctrl-Break>\n", "s:1: typeahead cannot put a chord"},
        {"wait-at 25 0 X\n", "s:1: row 25 is off the screen"},
        {"wait-at 0 80 X\n", "s:1: column 80 is off the screen"},
        {"wait-at 0 78 XYZ\n", "s:1: the text does not fit in the row from column 78"},
        {"wait-at a 0 X\n", "s:1: wait-at needs ROW COL TEXT"},
        {"wait-at 1 2\n", "s:1: wait-at needs the text"},
        {"screen /tmp/x.txt\n", "s:1: screen file /tmp/x.txt: give a path relative"},
        {"picture ../x.png\n", "s:1: picture file ../x.png: a path may not climb out with .."},
        {"picture\n", "s:1: picture needs a file name"},
        {"screen ../x.txt\n", "s:1: screen file ../x.txt: a path may not climb out"},
        {"sleep\n", "s:1: sleep needs a number of seconds"},
        {"sleep 0\n", "s:1: sleep 0: give seconds"},
        {"sleep -1\n", "s:1: sleep -1: give seconds"},
        {"sleep 1.\n", "s:1: sleep 1.: give seconds"},
        {"sleep 3601\n", "s:1: sleep 3601: give seconds"},
        {"fault\n", "s:1: fault needs NAME VALUE"},
        {"fault no_such_fault 1\n", "s:1: unknown fault no_such_fault"},
        {"end now\n", "s:1: end takes nothing after it"},
    };
    for (const Case& c : cases) {
        try {
            parse_script(c.script, "s");
            // Reached only when the parser accepts the bad line. It records a failure without
            // throwing, so the remaining cases still run.
            ADD_FAILURE() << "no error for: " << c.script;
        } catch (const ScriptError& e) {
            // Looks for a substring, so the error may say more after the part listed in the table.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "script: " << c.script << "message: " << e.what();
        }
    }
}

TEST(Script, EveryLineEndIsALineEnd) {
    for (const char* text :
         {"wait A\nkeys b\nend\n", "wait A\r\nkeys b\r\nend\r\n", "wait A\rkeys b\rend\r", "wait A\r\nkeys b\rend"}) {
        Script s = parse_script(text, "t");
        ASSERT_EQ(s.commands.size(), 3u) << text;
        EXPECT_EQ(s.commands[0].text, "A");
        EXPECT_EQ(s.commands[1].line, 2);
        EXPECT_EQ(s.commands[2].kind, K::End);
    }
}

// A message quotes the script; what it quotes must not act on the terminal of whoever runs it.
TEST(Script, MessagesQuoteControlCharacters) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"\x1b]0;owned\x07\n", "s:1: unknown command '\\x1B]0;owned\\x07'"},
        {"wait \x1b[2J\n", "s:1: '\\x1B' is not a character of code page 437"},
        {"keys \x07\n", "s:1: control character 7 at byte 1"},
        {"\xc2\x9b"
         "2J\n",
         "s:1: unknown command '\\u009B2J'"},
        {"bad\xff\n", "s:1: unknown command 'bad\\xFF'"},
    };
    for (const Case& c : cases) {
        try {
            parse_script(c.script, "s");
            ADD_FAILURE() << "no error for: " << c.script;
        } catch (const ScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Checks the whole message, not just the quoted part, and so rules out a line feed
            // too. Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative
            // and fail them as below 0x20.
            for (char ch : std::string(e.what()))
                EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << e.what();
        }
    }
    EXPECT_EQ(printable("ok ╒═╕ é"), "ok ╒═╕ é");  // printable text, CP437 glyphs included, stays
}

}  // namespace
}  // namespace kmqt::frontend
