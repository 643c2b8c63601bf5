// Every text the programs can put before a person, read from the source tree itself, is free of another
// platform's names once it has passed through the platform words. A new sentence that names a place or feature
// that does not exist here fails this test rather than a person's trust.

#include "MirelundCore/Text/PlatformWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;

// Matching is case-sensitive and by whole word, so "Mac" is not found in "macOS", and each
// spelling that should be caught needs an entry of its own. The order here is also the order in
// which foreignWordsIn reports what it finds.
constexpr std::string_view kForeignWords[] = {
    "macOS",   "Mac",      "System Settings", "Login Items",
    "Finder",  "Dock",     "Spotlight",       "Safari",
    "Siri",    "menu bar", "Private Relay",   "Allow in the Background",
    "launchd",
};

// Texts that keep the words on purpose, each for its reason. A row names the file and a piece of the text.
struct Kept {
    // Has to equal Literal::file exactly: the path relative to the source directory, with forward
    // slashes.
    std::string_view file;
    // Looked for in the text as written in the source, with neighbours joined and escapes decoded
    // but before the platform words are applied.
    std::string_view piece;
    // Printed only when the row turns out to be no longer needed.
    std::string_view why;
};
constexpr Kept kKept[] = {
    {"Platform/Log/StderrLogSink.cpp", "launchd", "the log's own table of Linux words"},
    {"DaemonService/MirelundDaemonMain.cpp", "launchd starts us again", "a log line, worded by the log"},
    {"DaemonService/Handover.cpp", "launchd starts it", "a log line, worded by the log"},
    {"MirelundCore/Text/PlatformWords.cpp", "", "the table of the words themselves"},
    // Shown only while a private relay carries the browser past a block, which no relay here does.
    {"AppFeature/MenuBar/CoverageChip.cpp", "Private Relay", "only while a relay is on"},
    {"AppFeature/Coverage/SafariCoverage.cpp", "Private Relay", "only while a relay is on"},
    {"AppFeature/Coverage/CoverageSettings.cpp", "Safari and iCloud Private Relay", "only while a relay is on"},
};

// A text as the program holds it, with the file and line it starts on.
struct Literal {
    std::string file;
    // Counted from 1. For joined neighbours it is the line of the first piece.
    int line = 0;
    std::string text;
};

// Encodes one code point as one to four bytes, the lead byte carrying the high bits and each later
// byte six more. U+00A0 gives C2 A0, and U+201C gives E2 80 9C. The shifts need no brackets, as >>
// binds tighter than & and |.
void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// The string literals of a C++ file, neighbours that the compiler joins joined, escapes decoded; comments,
// character literals and code skipped.
class LiteralReader {
public:
    LiteralReader(std::string file, std::string source) : file_(std::move(file)), source_(std::move(source)) {}

    // Makes one pass from the start to the end of the source and hands the found texts over by
    // move, so a reader is good for a single call.
    std::vector<Literal> read() {
        while (at_ < source_.size()) {
            const char c = source_[at_];
            // Comments are tested before quotes, so a quote inside a comment opens nothing.
            // Prefixed literals are recognised at the first letter of their prefix, before that
            // letter could be stepped over as code.
            if (startsWith("//")) skipPast("\n");
            else if (startsWith("/*")) skipPast("*/");
            else if (c == '"' || startsWith("R\"") || startsWith("u8\"") || startsWith("u8R\"")) literal();
            else if (c == '\'' && !isDigitSeparator()) character();
            else advance(1);
        }
        return std::move(found_);
    }

private:
    // substr throws when at_ lies beyond the end, which advance prevents by stopping at the size
    // of the source.
    bool startsWith(std::string_view text) const { return std::string_view(source_).substr(at_).starts_with(text); }
    // A quote right after a hex digit is read as part of a number, as in 1'000 or 0xFF'FF.
    bool isDigitSeparator() const { return at_ > 0 && std::isxdigit(static_cast<unsigned char>(source_[at_ - 1])); }

    // Every move of at_ goes through here, so line_ stays in step with it, also across newlines
    // inside comments and raw strings. A count that is too large simply stops at the end of the
    // source.
    void advance(std::size_t count) {
        for (std::size_t i = 0; i < count && at_ < source_.size(); ++i) {
            if (source_[at_++] == '\n') ++line_;
        }
    }
    void skipPast(std::string_view end) {
        const auto found = source_.find(end, at_ + 2);
        advance(found == std::string::npos ? source_.size() : found + end.size() - at_);
    }

    void character() {
        // A backslash takes the next character with it, so '\'' does not end at its middle quote.
        advance(1);
        while (at_ < source_.size() && source_[at_] != '\'') advance(source_[at_] == '\\' ? 2 : 1);
        advance(1);
    }

    void literal() {
        // Has to be settled before at_ moves, because onlySpaceSince looks at what lies between
        // the previous literal's end and at_. A semicolon or a name in between keeps the two texts
        // apart.
        const bool joined = !found_.empty() && lastEnd_ != std::string::npos && onlySpaceSince(lastEnd_);
        const int line = line_;
        // Only the u8 is dropped here, so what remains starts with either R or the opening quote.
        if (startsWith("u8")) advance(2);
        std::string text = source_[at_] == 'R' ? raw() : cooked();
        if (joined) found_.back().text += text;
        else found_.push_back({file_, line, std::move(text)});
        lastEnd_ = at_;
    }

    bool onlySpaceSince(std::size_t from) const {
        return std::all_of(source_.begin() + static_cast<std::ptrdiff_t>(from),
                           source_.begin() + static_cast<std::ptrdiff_t>(at_),
                           [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    }

    std::string raw() {
        advance(2);
        const auto open = source_.find('(', at_);
        // The delimiter stands between the quote and the bracket. In R"x(raw "Dock")x" it is x, so
        // the text ends at )x" and the inner quotes belong to it. Nothing is decoded in a raw
        // string.
        const std::string end = ")" + source_.substr(at_, open - at_) + "\"";
        advance(open + 1 - at_);
        const auto close = source_.find(end, at_);
        std::string text = source_.substr(at_, close - at_);
        advance(close + end.size() - at_);
        return text;
    }

    std::string cooked() {
        advance(1);
        std::string text;
        while (at_ < source_.size() && source_[at_] != '"') {
            if (source_[at_] != '\\') {
                text += source_[at_];
                advance(1);
                continue;
            }
            const char kind = source_[at_ + 1];
            if (kind == 'u' || kind == 'U') {
                const std::size_t digits = kind == 'u' ? 4 : 8;
                appendUtf8(text, static_cast<char32_t>(std::stoul(source_.substr(at_ + 2, digits), nullptr, 16)));
                advance(2 + digits);
                continue;
            }
            if (kind == 'x') {
                // A \x escape has no fixed length: it takes hex digits for as long as they follow,
                // and the result is stored as a single byte.
                std::size_t end = at_ + 2;
                while (end < source_.size() && std::isxdigit(static_cast<unsigned char>(source_[end]))) ++end;
                text += static_cast<char>(std::stoul(source_.substr(at_ + 2, end - at_ - 2), nullptr, 16));
                advance(end - at_);
                continue;
            }
            // For an escaped quote or backslash, the character after the backslash is itself the
            // text.
            text += kind == 'n' ? '\n' : kind == 't' ? '\t' : kind;
            advance(2);
        }
        advance(1);
        return text;
    }

    std::string file_;
    std::string source_;
    std::size_t at_ = 0;
    int line_ = 1;
    // The position just after the last literal, or npos until there is one.
    std::size_t lastEnd_ = std::string::npos;
    std::vector<Literal> found_;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    return read.str();
}

// The cast is needed because isalnum is undefined for negative values, which bytes of UTF-8 can be
// as char. In the C locale such bytes are not word bytes, so a curly quote or a no-break space
// bounds a word as a plain space does.
bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The foreign words in `text` that stand as words of their own.
std::vector<std::string_view> foreignWordsIn(std::string_view text) {
    // The views point into kForeignWords rather than into `text`, so the result stays valid when a
    // temporary string was searched.
    std::vector<std::string_view> found;
    for (const auto word : kForeignWords) {
        // An occurrence inside a longer word does not end the search: in "Docker, Dock" the first
        // is passed over and the second counts. The break below lists each word once at most.
        for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
            const bool before = at > 0 && isWordByte(text[at - 1]);
            const bool after = at + word.size() < text.size() && isWordByte(text[at + word.size()]);
            if (!before && !after) {
                found.push_back(word);
                break;
            }
        }
    }
    return found;
}

// The row that keeps `literal`'s words, if any.
const Kept* keeper(const Literal& literal) {
    // The first fitting row wins, so a later row that fits the same text gets no credit for it.
    const auto found = std::find_if(std::begin(kKept), std::end(kKept), [&](const Kept& row) {
        return literal.file == row.file && literal.text.find(row.piece) != std::string::npos;
    });
    // Points into kKept itself, which lets the test below tell rows apart by address.
    return found == std::end(kKept) ? nullptr : found;
}

std::vector<Literal> sourceTexts() {
    const fs::path sources = MIRELUND_SOURCES_DIR;
    std::vector<Literal> texts;
    for (const auto& entry : fs::recursive_directory_iterator(sources)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        // Relative and with forward slashes, to compare equal with Kept::file.
        const auto file = entry.path().lexically_relative(sources).generic_string();
        auto read = LiteralReader(file, contentOf(entry.path())).read();
        texts.insert(texts.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }
    return texts;
}

TEST(ShownWords, TheReaderFindsTextsAsTheCompilerJoinsThem) {
    const auto read = LiteralReader("f.cpp", "// \"Safari\" in a comment\n"
                                             "auto a = \"Open \" \"System\\u00A0Settings\"; char q = '\"';\n"
                                             "/* \"menu bar\" */ auto b = R\"x(raw \"Dock\")x\"; int n = 1'000;\n"
                                             "auto c = \"one\";\nauto d = \"two\";\n")
                          .read();
    // Four depends on each skip working. Were the separator in 1'000 taken for an opening quote,
    // the reader would run to the end of the source and lose "one" and "two".
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].text, "Open System\u00A0Settings");
    // The newline that ends the comment on the first line is counted as well.
    EXPECT_EQ(read[0].line, 2);
    EXPECT_EQ(read[1].text, "raw \"Dock\"");
    EXPECT_EQ(read[2].text, "one");
    EXPECT_EQ(read[3].text, "two");
    // Finder comes first because the result follows the order of kForeignWords. "Docker" and
    // "macOS_x" drop out, since a letter and an underscore count as word bytes.
    EXPECT_EQ(foreignWordsIn("the Dock, a Docker, macOS_x, Finder."),
              (std::vector<std::string_view>{"Finder", "Dock"}));
}

TEST(ShownWords, NoTextNamesAnotherPlatformOnceWorded) {
    const auto texts = sourceTexts();
    // A lower bound, so that a wrong or nearly empty directory cannot pass as a tree without
    // foreign words.
    ASSERT_GT(texts.size(), 1000u) << "the source tree was not found at " << MIRELUND_SOURCES_DIR;
    std::vector<const Kept*> needed;
    for (const auto& literal : texts) {
        // The search runs on the worded text, so a foreign word that PlatformWords replaces needs
        // no row in kKept.
        const auto worded = PlatformWords::forLinux(literal.text);
        const auto found = foreignWordsIn(worded);
        if (found.empty()) continue;
        if (const auto* row = keeper(literal)) {
            needed.push_back(row);
            continue;
        }
        ADD_FAILURE() << literal.file << ":" << literal.line << " reads \"" << worded << "\" (" << found.front() << ")";
    }
    // A row that keeps nothing any more would let a new text through unseen.
    for (const auto& row : kKept) {
        // A row counts as needed only if it kept a text that still held a foreign word after
        // wording. Merely finding its piece in the file is not enough.
        EXPECT_TRUE(std::find(needed.begin(), needed.end(), &row) != needed.end())
            << row.file << " no longer needs to keep \"" << row.piece << "\" (" << row.why << ")";
    }
}

TEST(ShownWords, PlatformWordsPutNoForeignWordInPlace) {
    for (const auto& row : PlatformWords::table()) {
        SCOPED_TRACE(std::string(row.partWords));
        // The relay's own name stays in the sentences only a running relay shows.
        if (row.linuxWords == "Private Relay") continue;
        // Looks at the replacements themselves, whether or not a text in the source tree makes use
        // of that row.
        EXPECT_TRUE(foreignWordsIn(row.linuxWords).empty()) << row.linuxWords;
    }
}

TEST(ShownWords, InstalledFilesNameNoOtherPlatform) {
    // Packaging lies beside the source directory. A trailing slash in MIRELUND_SOURCES_DIR would
    // make parent_path return the source directory itself.
    const fs::path packaging = fs::path(MIRELUND_SOURCES_DIR).parent_path() / "Packaging";
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(packaging)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".png" || entry.path().extension() == ".svg")
            continue;
        ++files;
        // The whole file is searched as it stands, comments included, with no wording applied and
        // no kept rows.
        const auto found = foreignWordsIn(contentOf(entry.path()));
        // front() is evaluated only when the expectation fails, and then `found` has at least one
        // entry.
        EXPECT_TRUE(found.empty()) << entry.path() << " names " << found.front();
    }
    EXPECT_GT(files, 0u);
}

} // namespace
} // namespace mirelund::app
